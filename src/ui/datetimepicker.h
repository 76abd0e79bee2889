#pragma once

#include <QDate>
#include <QDateEdit>
#include <QPoint>
#include <QString>

#include "rtl/dates.h"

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
