// The list editor with long lines, and the first show of a journal window, each beside the same
// work on a plain Qt widget.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextCursor>
#include <cstdio>
#include <cstdlib>

#include "Unit5.h"
#include "bench.h"
#include "rtl/cp1251.h"
#include "ui/application.h"

namespace {

// Counts letters only; the line breaks of the 300-line shape come on top.
constexpr int kListChars = 300000;

// The same 300 000 letters as one line (one word, as a list pasted without breaks), or as 300
// lines of 1 000.
QByteArray ListBytes(bool oneLine) {
    QByteArray bytes;
    for (int i = 0; i < kListChars; ++i) {
        // The break goes before letters 1000, 2000 and so on up to 299000, which gives 299 breaks,
        // 300 lines and no break at the end: 300598 bytes against 300000 for the single line.
        if (!oneLine && i > 0 && i % 1000 == 0) bytes += "\r\n";
        bytes += char(0xE0 + i % 32);  // Cyrillic letters in Windows-1251
    }
    return bytes;
}

// Writes both list files on the first call and returns the same folder afterwards, so both sides
// of a comparison read the same bytes. The static QTemporaryDir keeps the folder until the process
// exits.
QString ListFolder() {
    static QTemporaryDir dir;
    static bool written = false;
    if (!written) {
        for (bool oneLine : {true, false}) {
            QFile file(
                dir.filePath(oneLine ? QStringLiteral("one-line.txt") : QStringLiteral("300-lines.txt")));
            if (!file.open(QIODevice::WriteOnly) || file.write(ListBytes(oneLine)) < 0) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
                std::exit(1);
            }
        }
        written = true;
    }
    return dir.path();
}

// These are the names ListFolder writes, and the two must stay in step. They are relative, so a
// benchmark first makes ListFolder() the current directory.
QString ListName(bool oneLine) {
    return oneLine ? QStringLiteral("one-line.txt") : QStringLiteral("300-lines.txt");
}

// What the user waits for: the text read, laid out and the memo's first screen painted.
void ShowMemo(QPlainTextEdit* memo) {
    if (!memo->isVisible()) memo->window()->show();
    // repaint() paints before it returns, where update() would only queue the work; processEvents
    // then handles what showing and painting left in the queue.
    memo->viewport()->repaint();
    QApplication::processEvents();
}

// The list editor opening a list ("Товары") and saving it ("Сохранить").
void MemoOpen(benchmark::State& state, bool oneLine, bool plain) {
    const QString before = QDir::currentPath();
    QDir::setCurrent(ListFolder());
    for (auto _ : state) {
        if (plain) {
            state.PauseTiming();
            QPlainTextEdit memo;
            memo.setGeometry(8, 8, 185, 273);
            memo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            // A line longer than the viewport is wrapped to its width, so the one-line list is
            // still laid out as many rows.
            memo.setLineWrapMode(QPlainTextEdit::WidgetWidth);
            state.ResumeTiming();
            QFile file(ListName(oneLine));
            if (!file.open(QIODevice::ReadOnly)) state.SkipWithError("cannot read the list");
            memo.setPlainText(cp1251::Decode(file.readAll()));
            ShowMemo(&memo);
            // The timer stops before the closing brace so that destroying the memo is not
            // measured. The other branch does the same for its form, and the shared ResumeTiming
            // below sets the timer running again for the next round.
            state.PauseTiming();
        } else {
            state.PauseTiming();
            TForm5 form;
            form.show();
            state.ResumeTiming();
            form.Memo1->Lines()->LoadFromFile(ListName(oneLine));
            ShowMemo(form.Memo1);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    QDir::setCurrent(before);
}

void MemoSave(benchmark::State& state, bool oneLine, bool plain) {
    const QString before = QDir::currentPath();
    QDir::setCurrent(ListFolder());
    TForm5 form;
    form.show();
    form.Memo1->Lines()->LoadFromFile(ListName(oneLine));
    ShowMemo(form.Memo1);
    QPlainTextEdit memo;
    memo.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Both memos hold the same text before the loop starts. This one takes plain \n breaks, and
    // its save below turns them back into CR LF.
    memo.setPlainText(form.Memo1->Text().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    const QString saved = QStringLiteral("saved.txt");
    for (auto _ : state) {
        if (plain) {
            // The file is closed when this block ends, still inside the timing, so flushing Qt's
            // buffer counts as part of the save.
            QFile file(saved);
            QString text = memo.toPlainText();
            text.replace(u'\n', QStringLiteral("\r\n"));
            if (!file.open(QIODevice::WriteOnly) || file.write(cp1251::Encode(text)) < 0)
                state.SkipWithError("cannot write the list");
        } else {
            form.Memo1->Lines()->SaveToFile(saved);
        }
    }
    QDir::setCurrent(before);
}

// One letter typed into the middle of the list, until the memo has painted it.
void MemoKey(benchmark::State& state, bool oneLine) {
    const QString before = QDir::currentPath();
    QDir::setCurrent(ListFolder());
    TForm5 form;
    form.show();
    form.Memo1->Lines()->LoadFromFile(ListName(oneLine));
    ShowMemo(form.Memo1);
    QTextCursor cursor = form.Memo1->textCursor();
    // Position 150000 is the middle of the single line. In the other shape a line takes 1001
    // positions with its break, so 149 lines fill 149149 and the cursor stands 851 letters into
    // the 150th.
    cursor.setPosition(kListChars / 2);
    form.Memo1->setTextCursor(cursor);
    form.Memo1->setFocus();
    ShowMemo(form.Memo1);
    for (auto _ : state) {
        // The memo inserts the event's text, so the key code can stay unknown. sendEvent delivers
        // it directly, without the event queue, and returns once the memo has handled it.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("\u0436"));
        QApplication::sendEvent(form.Memo1, &press);
        ShowMemo(form.Memo1);
    }
    if (form.Memo1->Text().size() < kListChars + state.iterations()) state.SkipWithError("nothing was typed");
    QDir::setCurrent(before);
}

}  // namespace

// Wall-clock time is reported because waiting for the disk or the display would not show in CPU
// time. The iteration counts are fixed, so the library does not choose them; for the key benchmark
// that also limits how far the text grows, to 20 letters.
void RegisterWindowBenchmarks() {
    for (bool oneLine : {true, false})
        benchmark::RegisterBenchmark(oneLine ? "memo-key-one-line/ours" : "memo-key-300-lines/ours",
                                     [=](benchmark::State& s) { MemoKey(s, oneLine); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(20);
    for (bool oneLine : {true, false}) {
        const std::string shape = oneLine ? "one-line" : "300-lines";
        for (bool plain : {false, true}) {
            const std::string side = plain ? "/plain" : "/ours";
            benchmark::RegisterBenchmark(("memo-open-" + shape + side).c_str(),
                                         [=](benchmark::State& s) { MemoOpen(s, oneLine, plain); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(oneLine && plain ? 1 : 10);  // a plain one-line open takes seconds
            benchmark::RegisterBenchmark(("memo-save-" + shape + side).c_str(),
                                         [=](benchmark::State& s) { MemoSave(s, oneLine, plain); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(10);
        }
    }
}
