#include "ui/memo.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "rtl/cp1251.h"
#include "rtl/stringlist.h"

namespace {

// Qt's editor breaks a line without a new paragraph on Shift+Enter (U+2028) and pastes U+2029 and
// NEL as they come; none of them is a list file's line break.
QString WithPlainLineBreaks(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QChar c :
         {QChar(u'\r'), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator), QChar(0x85)})
        text.replace(c, u'\n');
    return text;
}

bool HasLongWord(QStringView text) {
    int run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > TMemo::kLongestWord) return true;
    }
    return false;
}

}  // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    connect(document(), &QTextDocument::contentsChange, this, [this](int from, int, int added) {
        if (!settingText_) ChooseWrapping(from, from + added);
    });
}

void TMemo::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (isReadOnly()) return QPlainTextEdit::keyPressEvent(e);
        InsertLines(QStringLiteral("\n"));
        e->accept();
        return;
    }
    const QString typed = e->text();
    const bool printable =
        !typed.isEmpty() && typed.front().unicode() >= 0x20 && typed.front().unicode() != 0x7F;
    if (printable && !cp1251::CanEncode(typed) && !isReadOnly()) {
        // The list could not be saved with it; the desktop memo would have typed a '?', which is
        // no better.
        QApplication::beep();
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void TMemo::inputMethodEvent(QInputMethodEvent* e) {
    const QString commit = e->commitString();
    if (WithPlainLineBreaks(commit) != commit) {
        // Line breaks in a composed text are the memo's own line breaks, like pasted ones.
        InsertLines(WithPlainLineBreaks(commit));
        e->accept();
        return;
    }
    QPlainTextEdit::inputMethodEvent(e);
}

void TMemo::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) return;
    InsertLines(WithPlainLineBreaks(source->text()));
}

QMimeData* TMemo::createMimeDataFromSelection() const {
    auto* data = new QMimeData;
    // selectedText() keeps no-break spaces, which toPlainText() would turn into blanks.
    data->setText(WithPlainLineBreaks(textCursor().selectedText()));
    return data;
}

void TMemo::InsertLines(const QString& text) {
    // "\n" makes a new paragraph, as Enter does.
    QTextCursor cursor = textCursor();
    cursor.insertText(text);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TMemo::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* menu = createStandardContextMenu(e->pos());
    // "Insert Unicode control character" offers only characters a list file cannot hold.
    for (QAction* action : menu->actions())
        if (action->menu()) menu->removeAction(action);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void TMemo::ChooseWrapping(int from, int to) {
    const QTextDocument* doc = document();
    const QTextBlock last = doc->findBlock(to);
    for (QTextBlock b = doc->findBlock(from); b.isValid(); b = b.next()) {
        if (b.length() > kLongestWord && HasLongWord(b.text())) return SetWrapAnywhere(true);
        if (b == last) break;
    }
    if (!wrapAnywhere_) return;
    // The edit may have taken the last long word away; only a long paragraph can hold one.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (b.length() > kLongestWord && HasLongWord(b.text())) return;
    SetWrapAnywhere(false);
}

void TMemo::SetWrapAnywhere(bool anywhere) {
    if (anywhere == wrapAnywhere_) return;
    wrapAnywhere_ = anywhere;
    setWordWrapMode(anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
}

QString TMemo::Text() const {
    QString text = document()->toRawText();
    text.replace(QChar(QChar::ParagraphSeparator), QStringLiteral("\r\n"));
    return text;
}

void TMemo::SetText(const QString& text) {
    // A list's text may be large: copied only when it has breaks to change.
    QString plain = text;
    if (plain.contains(u'\r')) {
        plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        plain.replace(u'\r', u'\n');
    }
    // Qt clears the old text first, which must not choose the wrapping.
    settingText_ = true;
    // Whenever the memo's width changes, Qt gives every paragraph a layout object of its own,
    // some 300 bytes each: hundreds of MB for a list of a million lines. A memo not shown yet
    // would change its width when it is; it takes its width now, while its text is small.
    if (testAttribute(Qt::WA_PendingResizeEvent) || viewport()->testAttribute(Qt::WA_PendingResizeEvent)) {
        clear();
        ensurePolished();
        // The memo places its viewport, and the viewport's size is the text's width.
        for (QWidget* widget : {static_cast<QWidget*>(this), viewport()}) {
            if (!widget->testAttribute(Qt::WA_PendingResizeEvent)) continue;
            QResizeEvent resize(widget->size(), QSize());
            QCoreApplication::sendEvent(widget, &resize);
            widget->setAttribute(Qt::WA_PendingResizeEvent, false);
        }
    }
    // The wrapping is chosen before the text goes in, so that no paragraph is laid out twice.
    SetWrapAnywhere(HasLongWord(plain));
    setPlainText(plain);
    settingText_ = false;
}

void TMemoLines::LoadFromFile(const QString& fileName) {
    memo_->SetText(listfile::ReadText(fileName));
}

void TMemoLines::SaveToFile(const QString& fileName) const {
    listfile::WriteText(fileName, memo_->Text());
}

QString TMemoLines::Text() const {
    return memo_->Text();
}

void TMemoLines::SetText(const QString& text) {
    memo_->SetText(text);
}
