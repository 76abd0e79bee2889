/*
 * Fills a bar with ten buttons and turns clicks on them into calls on the data set behind link_.
 * Control runs in a loop: a click goes through Click to the data set, whose signals come back to
 * UpdateButtons, which works out the enabled state of the whole bar afresh. No button state is
 * remembered between calls; apart from the data set itself, only changesAllowed_ has a say. Button
 * positions, the table of glyphs and hints, and the values of TNavigateBtn share one numbering.
 */
#include "ui/dbnavigator.h"

#include <QResizeEvent>
#include <QToolButton>

#include "data/adotable.h"
#include "data/dataset.h"
#include "ui/application.h"
#include "ui/dbactions.h"

namespace {

struct ButtonLook {
    const char* glyph;
    const char* hint;
};

// The order must match TNavigateBtn, as the constructor casts the index to it: entry 5, the minus
// sign, becomes nbDelete. A row out of place would show one action and run another.
const std::array<ButtonLook, TDBNavigator::kButtonCount> kLooks{{
    {"|◀", "Первая запись"},
    {"◀", "Предыдущая запись"},
    {"▶", "Следующая запись"},
    {"▶|", "Последняя запись"},
    {"+", "Вставить запись"},
    {"−", "Удалить запись"},
    {"▲", "Изменить запись"},
    {"✓", "Сохранить изменения"},
    {"✗", "Отменить изменения"},
    {"↻", "Обновить данные"},
}};

}  // namespace

TDBNavigator::TDBNavigator(QWidget* parent)
    : QWidget(parent), link_(this, [this] {
          // Signals tell only of later changes, so the buttons are also set once from the data
          // set's present state.
          Connect();
          UpdateButtons();
      }) {
    for (int i = 0; i < kButtonCount; ++i) {
        auto* button = new QToolButton(this);
        button->setText(QString::fromUtf8(kLooks[i].glyph));
        button->setToolTip(QString::fromUtf8(kLooks[i].hint));
        button->setAccessibleName(QString::fromUtf8(kLooks[i].hint));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // The bar is no Tab stop, as the classic navigator: Tab and Ctrl+Tab go from the grid to the
        // search and entry boxes, and the grid's own keys do what the buttons do.
        button->setFocusPolicy(Qt::NoFocus);
        const auto kind = static_cast<TNavigateBtn>(i);
        // The kind is captured by value, so a button keeps its own action after the loop has moved
        // on.
        connect(button, &QToolButton::clicked, this, [this, kind] { Click(kind); });
        buttons_[i] = button;
    }
    // Must follow the loop: UpdateButtons dereferences every entry of buttons_.
    UpdateButtons();
}

void TDBNavigator::Connect() {
    TDataSet* ds = link_.DataSet();
    if (!ds) return;
    connect(ds, &TDataSet::activeChanged, this, &TDBNavigator::UpdateButtons);
    connect(ds, &TDataSet::dataSetChanged, this, &TDBNavigator::UpdateButtons);
    connect(ds, &TDataSet::stateChanged, this, &TDBNavigator::UpdateButtons);
    connect(ds, &TDataSet::currentChanged, this, &TDBNavigator::UpdateButtons);
    connect(ds, &TDataSet::recordChanged, this, &TDBNavigator::UpdateButtons);
    connect(ds, &TDataSet::rowsInserted, this, &TDBNavigator::UpdateButtons);
    connect(ds, &TDataSet::rowsRemoved, this, &TDBNavigator::UpdateButtons);
    connect(ds, &TDataSet::rowMoved, this, &TDBNavigator::UpdateButtons);
}

// Without a data set, or with an inactive one, the flags below are all false. An active,
// modifiable, empty set in browsing gets insert, edit and refresh, but no moves and no delete.
void TDBNavigator::UpdateButtons() {
    TDataSet* ds = link_.DataSet();
    const bool active = ds && ds->Active();
    const bool canModify = active && ds->CanModify();
    const bool editing =
        active && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert);
    const bool rows = active && ds->RecordCount() > 0;
    // Post and cancel test canModify instead, so a row already in edit can still be settled when
    // changes are disallowed.
    const bool changes = canModify && changesAllowed_;
    const bool up = rows && !ds->Bof();
    const bool down = rows && !ds->Eof();
    auto set = [this](TNavigateBtn b, bool enabled) { buttons_[static_cast<int>(b)]->setEnabled(enabled); };
    set(TNavigateBtn::nbFirst, up);
    set(TNavigateBtn::nbPrior, up);
    set(TNavigateBtn::nbNext, down);
    set(TNavigateBtn::nbLast, down);
    set(TNavigateBtn::nbInsert, changes);
    set(TNavigateBtn::nbDelete, changes && rows);
    set(TNavigateBtn::nbEdit, changes && !editing);
    set(TNavigateBtn::nbPost, canModify && editing);
    set(TNavigateBtn::nbCancel, canModify && editing);
    // A table whose opening failed (journal locked or missing) opens at ↻.
    const auto* table = qobject_cast<const TADOTable*>(ds);
    set(TNavigateBtn::nbRefresh, active || (table && table->OpenFailed()));
}

void TDBNavigator::SetChangesAllowed(bool allowed) {
    if (allowed == changesAllowed_) return;
    changesAllowed_ = allowed;
    UpdateButtons();
}

// Runs inside Application->Guard. The data set is looked up at the click, not captured when the
// buttons are made.
void TDBNavigator::Click(TNavigateBtn button) {
    Application->Guard([this, button] {
        TDataSet* ds = link_.DataSet();
        if (!ds) return;
        const bool change = button == TNavigateBtn::nbInsert || button == TNavigateBtn::nbDelete ||
                            button == TNavigateBtn::nbEdit;
        // A click that was on its way when the buttons were disabled changes nothing either.
        if (change && !changesAllowed_) return;
        switch (button) {
            case TNavigateBtn::nbFirst:
                return ds->First();
            case TNavigateBtn::nbPrior:
                return ds->Prior();
            case TNavigateBtn::nbNext:
                return ds->Next();
            case TNavigateBtn::nbLast:
                return ds->Last();
            case TNavigateBtn::nbInsert:
                return ds->Insert();
            case TNavigateBtn::nbDelete:
                return DeleteAfterAsking(ds);
            case TNavigateBtn::nbEdit:
                return ds->Edit();
            case TNavigateBtn::nbPost:
                return ds->Post();
            case TNavigateBtn::nbCancel:
                return ds->Cancel();
            case TNavigateBtn::nbRefresh:
                // After a failed opening the table is opened again instead of refreshed, matching
                // the condition that enables this button.
                if (auto* table = qobject_cast<TADOTable*>(ds); table && table->OpenFailed())
                    return table->Open();
                return ds->Refresh();
        }
    });
}

// Both edges come from the full width, so rounding leaves no gaps and the last button ends at the
// bar's edge. At width 105 the first button spans 0 to 10 and the second 10 to 21.
void TDBNavigator::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    for (int i = 0; i < kButtonCount; ++i) {
        const int left = width() * i / kButtonCount;
        const int right = width() * (i + 1) / kButtonCount;
        buttons_[i]->setGeometry(left, 0, right - left, height());
    }
}
