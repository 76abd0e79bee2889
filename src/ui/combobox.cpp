#include "ui/combobox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QEvent>
#include <QListView>
#include <QStyledItemDelegate>
#include <algorithm>
#include <utility>

#include "rtl/stringlist.h"

namespace {

// Gives every item of a drop-down list the box's item height.
class ItemHeightDelegate : public QStyledItemDelegate {
public:
    explicit ItemHeightDelegate(TComboBox* box) : QStyledItemDelegate(box), box_(box) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), box_->ItemHeight()};
    }

private:
    const TComboBox* box_;
};

}  // namespace

// The box's items, read-only: one shared copy of the list's bytes, a line decoded when it is asked
// for, instead of an item object a line.
class TListLinesModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : lines_.Count();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= lines_.Count()) return {};
        if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
        return lines_[index.row()];
    }
    const TListLines& Lines() const { return lines_; }
    void SetLines(const TListLines& lines) {
        beginResetModel();
        lines_ = lines;
        endResetModel();
    }

private:
    TListLines lines_;
};

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent), items_(new TListLinesModel(this)) {
    setModel(items_);
}

void TComboBox::MakeEditable() {
    if (QComboBox::lineEdit()) return;
    // Every item has the box's item height; without this the list would ask each of them.
    if (auto* list = qobject_cast<QListView*>(view())) list->setUniformItemSizes(true);
    // The box's size comes from the form, not from the width of the longest of its items.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setEditable(true);
    QLineEdit* edit = QComboBox::lineEdit();
    // The desktop's edits take any length; Qt's default limit of 32767 would cut a text silently.
    edit->setMaxLength(std::numeric_limits<int>::max());
    edit->setAccessibleName(accessibleName());
    setInsertPolicy(QComboBox::NoInsert);
    setItemDelegate(new ItemHeightDelegate(this));
    // Typing completes from the list, as on the desktop, but never changes the letters typed:
    // the journal compares texts exactly, case included.
    completer()->setCaseSensitivity(Qt::CaseSensitive);
    // Qt selects the first item of a list that arrives in a box without an edit field.
    setCurrentIndex(-1);
}

QLineEdit* TComboBox::lineEdit() const {
    const_cast<TComboBox*>(this)->MakeEditable();
    return QComboBox::lineEdit();
}

bool TComboBox::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::Polish:
        case QEvent::FocusIn:
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
            MakeEditable();
            break;
        default:
            break;
    }
    return QComboBox::event(e);
}

void TComboBox::SetText(const QString& text) {
    MakeEditable();
    // Without this a matching item would stay selected and come back with the next list change.
    setCurrentIndex(-1);
    setEditText(text);
}

QStringList TComboBox::Items() const {
    return items_->Lines().ToStringList();
}

const TListLines& TComboBox::ItemLines() const {
    return items_->Lines();
}

void TComboBox::SetItems(const QStringList& items) {
    SetItems(TListLines::FromLines(items));
}

void TComboBox::SetItems(const TListLines& items) {
    if (!QComboBox::lineEdit()) {
        // Nothing typed yet; the first item Qt selects would read as the box's text.
        items_->SetLines(items);
        setCurrentIndex(-1);
        return;
    }
    const QString text = Text();
    items_->SetLines(items);
    SetText(text);
}

void TComboBox::ItemsLoadFromFile(const QString& path) {
    // The same list in several boxes (the goods list is in five) is held once, and its lines are
    // found once: the bytes are compared before they are split into lines.
    const QByteArray bytes = listfile::Read(path);
    for (QWidget* widget : QApplication::allWidgets()) {
        const auto* other = qobject_cast<const TComboBox*>(widget);
        if (other && other != this && other->items_->Lines().Bytes() == bytes) {
            SetItems(other->items_->Lines());
            return;
        }
    }
    SetItems(TListLines::FromFile(path));
}

void TComboBox::SetItemHeight(int height) {
    itemHeight_ = height;
    if (QComboBox::lineEdit()) view()->doItemsLayout();
}
