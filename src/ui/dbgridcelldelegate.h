#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <limits>

#include "ui/dbgrid.h"

// Cells take texts of any length, as the entry boxes do; Qt's editor would cut them at 32 767.
// Each change the user makes reaches the model at once (commitData), so the typed text is the row's
// from the first key; the grid hears of every editor opened and closed.
class TDBGridCellDelegate : public QStyledItemDelegate {
public:
    explicit TDBGridCellDelegate(TDBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setMaxLength(std::numeric_limits<int>::max());
            auto* self = const_cast<TDBGridCellDelegate*>(this);
            connect(line, &QLineEdit::textEdited, self, [self, line] { emit self->commitData(line); });
            grid_->EditorOpened(line, index);
        }
        return editor;
    }
    // The delegate reads Tab with any modifier as a move to the next cell; Ctrl+Tab leaves the grid.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(e);
            if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
                (key->modifiers() & Qt::ControlModifier)) {
                grid_->LeaveByKey(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(watched, e);
    }
    // Only what the user changed is the row's, and only once: an editor opened and left untouched,
    // or one whose text the row has, changes nothing when Qt commits it again (as it leaves).
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (line && !line->isModified()) return;
        QStyledItemDelegate::setModelData(editor, model, index);
        if (line) line->setModified(false);
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        QStyledItemDelegate::setEditorData(editor, index);
        // The editor stands where the value stood.
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setAlignment(index.data(Qt::TextAlignmentRole).value<Qt::Alignment>());
    }
    // A cell shows no more characters than it has pixels (a shown character is one wide at the
    // least), so a long value is not laid out whole at every paint only to be elided.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // Without a cell (a size asked for), as many as the widest column a grid fits to its values.
        const qsizetype fits = option->rect.width() > 0 ? option->rect.width() + 1 : 256;
        if (option->text.size() > fits) option->text.truncate(fits);
    }
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
        grid_->EditorClosed(editor);
        QStyledItemDelegate::destroyEditor(editor, index);
    }

private:
    TDBGrid* grid_;
};
