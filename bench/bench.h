#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <string>

void RegisterJournalBenchmarks();
// A backup as the journal tool makes it, beside a plain copy of the same file.
void RegisterBackupBenchmarks();
// Start-up of the five windows with both tables empty and full.
void RegisterStartupBenchmarks();
// The list editor with long lines and the first show of a journal window, beside plain Qt widgets.
void RegisterWindowBenchmarks();
// The receipts window shown from the main window until its grid is painted, beside a minimal table view.
void RegisterFirstShowBenchmarks();
// A recording in the receipts window with a 10 MB cell in its grid, and without one.
void RegisterHugeCellBenchmarks();
// The child process of the first-show figure: `--firstshow ours|raw FOLDER LAYOUT FONT` starts the
// program (or the minimal one) in FOLDER, then prints the milliseconds from the click to the painted
// grid.
int FirstShowMode(int argc, char** argv);
// The child process of the start-to-rows figure: `--start-to-rows ours|raw FOLDER WIDTH HEIGHT
// STARTED-NS` runs the program (or the minimal QSqlTableModel one in a window of that size) in
// FOLDER and prints the milliseconds from STARTED-NS (the monotonic clock) to its rows painted.
int StartToRowsMode(int argc, char** argv);
// The receipts window's size as the program lays it out in `dir`; empty when it did not show.
QSize ReceiptsWindowSize(const QString& dir);
// A folder holding the journal of `rows` rows as db.mdb and the three list files, for start-up.
QString StartupFolder(std::int64_t rows);
// Application->CreateForm of the five windows in the program's order.
void CreateWindows();

// The child process of the memory figure: starts the program in `folder` without its event loop,
// shows both journal windows, scrolls their grids end to end (unless `scroll` is false) and prints
// its peak resident memory in kB.
int MemoryMode(const char* folder, bool scroll);
// The same for a minimal Qt program: each journal table in a QSqlTableModel and a shown QTableView
// of `size`, the way such a program is written by default.
int MinimalMemoryMode(const char* folder, QSize size);
// Runs that child and returns its figure, -1 when it failed.
long PeakMemoryKb(const char* self, const QString& folder);
// The peak memory with both tables shown and not scrolled, of the program or of the minimal one.
long ShownMemoryKb(const char* self, const QString& folder, bool minimal, QSize size);
// Runs `self` with these arguments and returns the kB it prints, -1 when it failed.
long PeakMemoryKb(const char* self, const QStringList& arguments);

// The huge goods list of the list memory figure: this many lines of 14 bytes.
inline constexpr int kHugeListLines = 1000000;
// A folder with the empty journal, the usual article and supplier lists and a goods list of
// kHugeListLines lines (or of three, for the baseline); written anew each run.
QString ListMemoryFolder(bool huge);
// The child process of the list memory figure: `--list-memory FOLDER [editor]` starts the program
// in FOLDER, shows the receipts window and drops its goods box down, and with "editor" also opens
// the goods list in the list editor and saves it; then prints its peak resident memory in kB.
int ListMemoryMode(const char* folder, bool withEditor);

// `--server`: the server journal's figures beside the journal file's, on a PostgreSQL server of
// its own; returns the exit code.
int ServerBenchMode(const char* self);

// The import of an Access journal beside the mdb-export + sqlite3 pipeline; its ratio, rows per
// second and peak memory printed after the table of ratios.
void RegisterAccessBenchmarks();
void PrintAccessFigures(const std::map<std::string, double>& seconds);
