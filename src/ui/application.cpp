#include "application.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <exception>

#include "controls.h"
#include "data/dataset.h"
#include "forms.h"
#include "qtdialogs.h"
#include "rtl/dialogs.h"
#include "rtl/exceptions.h"

TApplication* Application = nullptr;

TApplication::TApplication() : previous_(Application) {
    Application = this;
}

TApplication::~TApplication() {
    // Later windows may refer to earlier ones, so they go first.
    while (!forms_.empty()) {
        Created last = std::move(forms_.back());
        forms_.pop_back();
        last.clearRef();
        last.form.reset();
    }
    if (qtTranslator_) QCoreApplication::removeTranslator(qtTranslator_.get());
    if (Application == this) Application = previous_;
}

void TApplication::Initialize() {
    Q_ASSERT(qApp);
    SetDialogPresenter(std::make_unique<QtDialogPresenter>());
    auto translator = std::make_unique<QTranslator>();
    // Without a translation for the system language Qt keeps its English texts.
    if (translator->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator.get());
        qtTranslator_ = std::move(translator);
    }
}

void TApplication::Adopt(std::unique_ptr<TForm> form, std::function<void()> clearRef) {
    TForm* created = form.get();
    forms_.push_back({std::move(form), std::move(clearRef)});
    // Qt asks each new control to polish itself (style, fonts, sizes) at the next turn of the event
    // loop; the windows are made at start-up and most are opened later or never, so each is
    // polished when it is shown, as Qt does for any control it shows.
    QCoreApplication::removePostedEvents(created, QEvent::PolishRequest);
    for (QWidget* control : created->findChildren<QWidget*>())
        QCoreApplication::removePostedEvents(control, QEvent::PolishRequest);
    NameControlsByTheirLabels(created);
    if (!mainForm_) mainForm_ = created;
    for (TDataSet* ds : created->ActiveDataSets()) Guard([ds] { ds->Open(); });
    if (created->OnCreate) Guard(created->OnCreate);
}

void TApplication::Run() {
    if (!mainForm_ || terminated_) return;
    // Only Terminate ends the loop, not the last window being hidden.
    QApplication::setQuitOnLastWindowClosed(false);
    mainForm_->SetVisible(true);
    // exec() forgets an exit() that came before it, so a close handled while the window was being
    // shown must not lead into the loop.
    if (terminated_) return;
    QApplication::exec();
}

void TApplication::Terminate() {
    terminated_ = true;
    QCoreApplication::exit(0);
}

void TApplication::ShowException(const Exception& e) {
    QString text = e.Message();
    if (!text.isEmpty() && text.back().unicode() > u'.') text += u'.';
    Dialogs().Show({title_, text, DialogIcon::Error, DialogButtons::Ok});
}

int TApplication::MessageBox(const QString& text, const QString& caption, int flags) {
    constexpr int kIconMask = 0xF0;
    constexpr int kButtonsMask = 0x0F;
    DialogRequest request{caption, text};
    switch (flags & kIconMask) {
        case kMbOk:
            request.icon = DialogIcon::None;
            break;
        case kMbIconError:
            request.icon = DialogIcon::Error;
            break;
        case kMbIconQuestion:
            request.icon = DialogIcon::Question;
            break;
        case kMbIconExclamation:
            request.icon = DialogIcon::Warning;
            break;
        case kMbIconInformation:
            request.icon = DialogIcon::Information;
            break;
        default:
            throw Exception(QStringLiteral("Окно сообщения: неизвестный значок в флагах %1").arg(flags));
    }
    switch (flags & kButtonsMask) {
        case kMbOk:
            request.buttons = DialogButtons::Ok;
            break;
        case kMbOkCancel:
            request.buttons = DialogButtons::OkCancel;
            break;
        case kMbYesNo:
            request.buttons = DialogButtons::YesNo;
            break;
        default:
            throw Exception(
                QStringLiteral("Окно сообщения: набор кнопок в флагах %1 не поддерживается").arg(flags));
    }
    switch (Dialogs().Show(request)) {
        case DialogResult::Ok:
            return kIdOk;
        case DialogResult::Cancel:
            return kIdCancel;
        case DialogResult::Yes:
            return kIdYes;
        case DialogResult::No:
            return kIdNo;
    }
    return kIdCancel;
}

void TApplication::Guard(const std::function<void()>& handler) {
    try {
        try {
            handler();
        } catch (const Exception& e) {
            ShowException(e);
        } catch (...) {
            ShowException(Exception(QString()));
        }
    } catch (const std::exception& e) {
        // The display itself failed (out of memory, say); Qt's event dispatch must still not see it.
        qCritical("%s", e.what());
    } catch (...) {
        qCritical("The exception display failed");
    }
}
