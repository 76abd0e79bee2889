#pragma once

#include <QPlainTextEdit>
#include <QString>

class TMemo;

// The memo's text seen as a string list, for loading and saving list files.
class TMemoLines {
public:
    // On failure the memo keeps its text and the reader's exception is raised.
    void LoadFromFile(const QString& fileName);
    // Writes the memo's exact text with CR LF breaks.
    void SaveToFile(const QString& fileName) const;
    QString Text() const;
    void SetText(const QString& text);

private:
    friend class TMemo;
    explicit TMemoLines(TMemo* memo) : memo_(memo) {}
    TMemo* memo_;
};

// A multi-line plain text box: vertical scroll bar always, long lines wrapped on screen only,
// Enter breaks the line and Tab moves the focus on. Its text is a list file's: every Enter, with
// any modifier or on the keypad, breaks the line, and no key types a character Windows-1251
// cannot hold.
//
// Qt looks for a word break at each screen line of a paragraph, so a line of some 10^5 letters
// without a blank would take seconds to lay out. While the text holds a run of more than
// kLongestWord characters without a blank, the memo wraps anywhere instead, which is fast.
class TMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TMemo(QWidget* parent = nullptr);

    // The text with CR LF line breaks; a final break is kept.
    QString Text() const;
    // Takes CR LF, CR or LF breaks.
    void SetText(const QString& text);

    TMemoLines* Lines() { return &lines_; }

    static constexpr int kLongestWord = 1000;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    // Pasted or dropped text: every kind of line break becomes a line break of the memo.
    void insertFromMimeData(const QMimeData* source) override;
    // Copied or dragged text keeps its no-break spaces.
    QMimeData* createMimeDataFromSelection() const override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void InsertLines(const QString& text);
    // Wraps anywhere while some paragraph from `from` to `to` (document positions), or any
    // paragraph at all once the memo wraps anywhere, holds a word longer than kLongestWord.
    void ChooseWrapping(int from, int to);
    void SetWrapAnywhere(bool anywhere);

    TMemoLines lines_{this};
    bool wrapAnywhere_ = false;
    bool settingText_ = false;
};
