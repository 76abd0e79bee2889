#pragma once

#include <QString>
#include <ostream>

// Failure messages show texts as text (the long ones cut), not as arrays of UTF-16 units.
inline void PrintTo(const QString& text, std::ostream* out) {
    constexpr int kShown = 120;
    *out << '"' << text.left(kShown).toStdString() << '"';
    if (text.size() > kShown) *out << " (" << text.size() << " characters)";
}
