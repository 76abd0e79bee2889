#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QString>
#include <QStringList>

#include "rtl/stringlist.h"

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
