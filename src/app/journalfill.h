#pragma once

#include <QString>
#include <cstdint>

// The seed of the generated journals, so that every run of the benchmarks and every copy of a test
// journal holds the same rows.
inline constexpr std::uint32_t kFillSeed = 20240601;

// Adds `receipts` generated receipts and `sales` generated sales to the journal at `path`, creating
// it first when it is missing: a few thousand goods names with their articles, a dozen suppliers,
// dates over ten years, quantities and prices. All rows go in one transaction; the same seed gives
// the same rows.
void FillJournal(const QString& path, std::int64_t receipts, std::int64_t sales,
                 std::uint32_t seed = kFillSeed);
