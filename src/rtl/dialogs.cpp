/*
 * Keeps the single presenter slot in a function-local static, so it is built on first use.
 */
#include "dialogs.h"

namespace {

std::unique_ptr<DialogPresenter>& Presenter() {
    static std::unique_ptr<DialogPresenter> presenter = std::make_unique<RecordingDialogPresenter>();
    return presenter;
}

}  // namespace

DialogPresenter& Dialogs() {
    auto& presenter = Presenter();
    // Installing null empties the slot; the next call refills it with a new recorder, so the
    // dereference below holds.
    if (!presenter) presenter = std::make_unique<RecordingDialogPresenter>();
    return *presenter;
}

std::unique_ptr<DialogPresenter> SetDialogPresenter(std::unique_ptr<DialogPresenter> presenter) {
    std::swap(Presenter(), presenter);
    return presenter;
}

DialogResult RecordingDialogPresenter::Show(const DialogRequest& request) {
    shown.push_back(request);
    return request.buttons == DialogButtons::Ok ? DialogResult::Ok : answer;
}
