/*
 * Both functions hand a request with one OK button to Dialogs(), which shows it.
 */
#include "messages.h"

#include "rtl/dialogs.h"

void ShowShortMessage(const QString& text) {
    DialogRequest request;
    request.caption = kAppTitle;
    request.text = text;
    request.icon = DialogIcon::None;
    request.buttons = DialogButtons::Ok;
    request.centred = true;
    Dialogs().Show(request);
}

void ShowErrorMessage(const QString& text) {
    // The values go by position, so their order matters; `centred` is not set here.
    Dialogs().Show({kAppTitle, text, DialogIcon::Error, DialogButtons::Ok});
}
