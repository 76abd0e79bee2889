#pragma once

#include "rtl/dialogs.h"

// Every box of the program as a real modal QMessageBox: over the active window, or centred on the
// screen when asked.
class QtDialogPresenter : public DialogPresenter {
public:
    DialogResult Show(const DialogRequest& request) override;
};
