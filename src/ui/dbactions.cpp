/*
 * Attempt turns a guarded action's outcome into a bool; deletion goes ahead only on Ok, so any
 * other answer leaves the record.
 */
#include "ui/dbactions.h"

#include <QString>

#include "data/dataset.h"
#include "rtl/dialogs.h"
#include "ui/application.h"

bool Attempt(const std::function<void()>& action) {
    bool done = false;
    Application->Guard([&] {
        action();
        // Skipped when the action throws, so done stays false.
        done = true;
    });
    return done;
}

bool Editing(const TDataSet* ds) {
    return ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert;
}

void DeleteAfterAsking(TDataSet* ds) {
    const DialogRequest ask{Application->Title(), QStringLiteral("Удалить запись?"), DialogIcon::Question,
                            DialogButtons::OkCancel};
    if (Dialogs().Show(ask) == DialogResult::Ok) ds->Delete();
}
