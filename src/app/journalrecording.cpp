#include "journalrecording.h"

#include "data/adotable.h"
#include "data/dataerrors.h"
#include "data/dataset.h"
#include "data/field.h"
#include "messages.h"

void RecordMovement(TDataSet* table, const ColumnTexts& columnTexts,
                    const std::function<void()>& afterSuccess) {
    bool appended = false;
    try {
        auto* journalTable = qobject_cast<TADOTable*>(table);
        if (journalTable) {
            if (journalTable->OpenFailed()) journalTable->Open();
            journalTable->CheckWritable();
        }
        table->Append();
        appended = true;
        for (const auto& [column, text] : columnTexts) table->FieldByName(column)->SetAsString(text);
        if (journalTable) {
            journalTable->PostAndRefresh();
        } else {
            table->Post();
            table->Refresh();
        }
        if (afterSuccess) afterSuccess();
    } catch (...) {
        // Only the row this recording appended is dropped; an edit that Append could not finish
        // stays the user's to complete or cancel in the grid.
        if (appended && table->State() == TDataSetState::dsInsert) {
            try {
                table->Cancel();
            } catch (...) {
            }
        }
        // A row the server may hold is no failure: pressed again, it would be counted twice.
        QString message = QStringLiteral("Error");
        try {
            throw;
        } catch (const EWriteOutcomeUnknown& e) {
            message = e.Message();
        } catch (...) {
        }
        ShowShortMessage(message);
    }
}
