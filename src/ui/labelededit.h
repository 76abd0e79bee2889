#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QString>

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
