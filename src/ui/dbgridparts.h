#pragma once

#include <QHeaderView>
#include <QScrollBar>
#include <QSize>

// The grid's vertical scroll bar, which can stop an arrow's repeating when the mouse's release went
// elsewhere.
class TDBGridScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;
    void StopRepeating() { setRepeatAction(SliderNoAction); }
};

// The column of row marks: its rows are all as high as the grid's rows and it is as wide as set, so
// its size is known without measuring the mark of each row, as Qt does for up to 200 rows whenever
// the rows change.
class TDBGridRowHeader : public QHeaderView {
public:
    explicit TDBGridRowHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {
        // As the view's own row header.
        setSectionsClickable(true);
        setHighlightSections(true);
    }
    QSize sizeHint() const override { return {minimumWidth(), defaultSectionSize()}; }
};
