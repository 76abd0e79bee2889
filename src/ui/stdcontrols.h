#pragma once

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>

#include "rtl/dates.h"
#include "rtl/stringlist.h"

// A captioned frame; its children are placed in pixels relative to it, without layouts.
// The caption is drawn here and kept from Qt's own group title, which Qt's accessibility would
// give every control inside as its label: a screen reader would announce each box as "Поиск"
// instead of by the label beside it. The caption names the group itself.
class TGroupBox : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
    explicit TGroupBox(QWidget* parent = nullptr);
    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    // What a form resource sets as the title.
    QString title() const { return caption_; }
    void setTitle(const QString& caption) { SetCaption(caption); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
};

class TListLinesModel;

// An editable drop-down box whose list never selects itself: the program reads and sets only the
// edit field's text. Its items are a list file's lines in one model; boxes that read the same bytes
// share them.
class TComboBox : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(int ItemHeight READ ItemHeight WRITE SetItemHeight)
public:
    explicit TComboBox(QWidget* parent = nullptr);

    QString Text() const { return currentText(); }
    void SetText(const QString& text);
    // The edit field. A box makes it, with its completer and drop-down list, when it is first
    // shown or its text is first set or asked for here: most boxes of the windows made at start-up
    // are never opened in a session.
    QLineEdit* lineEdit() const;

    QStringList Items() const;
    const TListLines& ItemLines() const;
    // Replace the list and keep the edit field's text.
    void SetItems(const QStringList& items);
    void SetItems(const TListLines& items);
    // Reads a list file (rtl string list format); the items change only after a successful read,
    // a failure leaves them as they were and raises the reader's exception.
    void ItemsLoadFromFile(const QString& path);

    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int height);

protected:
    bool event(QEvent* e) override;

private:
    void MakeEditable();

    TListLinesModel* items_;
    int itemHeight_ = 13;
};

// A one-line edit with its caption standing above it, 3 pixels apart. The label is a sibling of the
// edit and follows it when the edit moves, is shown or hidden, or changes parent.
class TLabeledEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(QString LabelCaption READ LabelCaption WRITE SetLabelCaption)
public:
    static constexpr int kLabelSpacing = 3;

    explicit TLabeledEdit(QWidget* parent = nullptr);
    ~TLabeledEdit() override;

    QString Text() const { return text(); }
    void SetText(const QString& value) { setText(value); }

    QLabel* EditLabel() const { return label_; }
    QString LabelCaption() const;
    void SetLabelCaption(const QString& caption);

    void setVisible(bool visible) override;
    // Qt tells a hidden widget that it moved only when it is shown; these place the label at once.
    void setGeometry(const QRect& rect);
    void setGeometry(int left, int top, int width, int height) {
        setGeometry(QRect(left, top, width, height));
    }
    void move(const QPoint& position);
    void move(int left, int top) { move(QPoint(left, top)); }

protected:
    bool event(QEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    void PlaceLabel();
    QPointer<QLabel> label_;
};

// A date picker: date kind, drop-down calendar, shown in the format settings' short date format.
// The program reads only its date; the time of day is kept so that setting the date leaves it.
// Typed as a desktop date picker: digits fill the part that is selected (a click selects the part
// under the pointer) and move on when the part is full, a separator (".", "/", ",", "-", a blank…)
// moves to the next part, the left and right arrows move between the parts, the up and down arrows
// step the part, and Tab and Shift+Tab leave the picker from any part. A whole date typed from a
// later part, after Ctrl+A or after Home is read from the first part; a date that does not exist
// (31.02) is refused and the picker keeps the date it had.
class TDateTimePicker : public QDateEdit {
    Q_OBJECT
public:
    explicit TDateTimePicker(QWidget* parent = nullptr);

    TDateTime Date() const;
    // Replaces the date part only; the fraction of `value` is ignored.
    void SetDate(TDateTime value);
    TDateTime DateTime() const { return Date() + timeOfDay_; }

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Selects the next (+1) or previous (-1) part; at either end the part stays selected.
    void SelectPart(int step);
    // The digits and separators typed since the user entered the picker, read as a whole: Qt's own
    // editing reads each key alone against the shown date and turns a date typed from the month
    // into another one. False when the key goes past the last part and is refused.
    bool TypeKey(QChar key);
    void ShowTyped();
    // Ends the typing: the date typed, or the one before it when the typed date does not exist.
    void FinishTyping();

    double timeOfDay_;
    // For formats other than numbers and separators: the last digit filled its part and moved on,
    // so a separator typed now is the one after that digit and stays in the part just reached.
    bool movedOnByDigit_ = false;
    QPoint pressedAt_;

    struct Typing {
        bool active = false;
        QDate before;   // the date when the typing began
        QDate shown;    // the date the typing set last
        int start = 0;  // the part it began in
        QString keys;   // digits, and '.' for every separator
    } typing_;
};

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
