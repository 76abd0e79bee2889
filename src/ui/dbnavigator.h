#pragma once

#include <QWidget>
#include <array>

#include "data/datasource.h"
#include "ui/datalink.h"

class QToolButton;

enum class TNavigateBtn {
    nbFirst,
    nbPrior,
    nbNext,
    nbLast,
    nbInsert,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh
};

// The bar of ten buttons that move through and edit the rows of its data source, enabled by the
// data set's state as the classic navigator: first and prior unless Bof, next and last unless
// Eof, delete while there is a row; navigation, insert and delete stay enabled while a row is
// edited (moving on posts it); edit only in browsing, post and cancel only while editing.
class TDBNavigator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButtonCount = 10;

    explicit TDBNavigator(QWidget* parent = nullptr);

    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }
    // While changes are not allowed (its rows are not where the user looks), insert, delete and edit
    // stay disabled; post and cancel still settle a row already in edit, and the moves and refresh
    // work as ever.
    void SetChangesAllowed(bool allowed);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Connect();
    void UpdateButtons();
    void Click(TNavigateBtn button);

    TDataLink link_;
    bool changesAllowed_ = true;
    std::array<QToolButton*, kButtonCount> buttons_{};
};
