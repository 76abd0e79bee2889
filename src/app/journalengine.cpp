/*
 * Installs the advice texts that the data layer adds to its messages about journal files and
 * servers, so that they name this program's own commands.
 */
#include "journalengine.h"

#include <QString>
#include <mutex>

#include "data/journalconnection.h"
#include "data/pgconninfo.h"

void RegisterJournalEngine() {
    static std::once_flag once;
    // Threads that call at the same time wait until the first has finished. If the lambda throws,
    // the flag stays unset and the next call tries again.
    std::call_once(once, [] {
        // The fields are set by name, and designated initializers must follow the order in which
        // the struct declares them. The "%1" in beingReplaced is left unfilled here and has to
        // stay in the text.
        SetFileAdvice({
            .notRegular =
                QStringLiteral("Укажите файл журнала, созданный командой «ornavel-journal create»."),
            .empty = QStringLiteral("Создайте журнал командой «ornavel-journal create»."),
            .otherDatabase = QStringLiteral(
                "Переименуйте файл (например, в db.mdb.access) и перенесите его строки в новый "
                "журнал командой «ornavel-journal import db.mdb.access db.mdb» или создайте журнал "
                "заново командой «ornavel-journal create»."),
            .damaged = QStringLiteral(
                "Проверьте его командой «ornavel-journal check». Если журнал не исправить, закройте "
                "программу и восстановите его из самой новой копии в папке ~/Ornavel/backup/ "
                "командой «ornavel-journal restore КОПИЯ»."),
            .checkTables = QStringLiteral("Проверьте журнал командой «ornavel-journal check»."),
            .changingTrigger = QStringLiteral(
                "Проверьте журнал командой «ornavel-journal check» и удалите триггер (DROP TRIGGER), "
                "если он не ваш."),
            .beingReplaced = QStringLiteral(
                "Журнал %1 сейчас заменяется копией из резервной папки "
                "(идёт «ornavel-journal restore»). Дождитесь конца восстановления и повторите."),
        });
        // Unlike the file advice, these are fragments without a closing full stop: a clause and a
        // bare command.
        SetServerAdvice({
            .askPassword = QStringLiteral("ornavel-journal, запущенный в терминале, спрашивает пароль сам"),
            .createJournal = QStringLiteral("ornavel-journal create"),
        });
    });
}
