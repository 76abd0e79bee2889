#pragma once

#include <QGroupBox>
#include <QString>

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
