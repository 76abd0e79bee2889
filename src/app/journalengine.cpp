#include "journalengine.h"

#include <sqlite3.h>

#include <QString>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "data/fieldvalues.h"
#include "data/journalconnection.h"
#include "data/pgconninfo.h"

namespace {

constexpr const char* kNotWholeError = "в сумме встретилось значение, которое не является целым числом";
constexpr const char* kSumOverflowError = "сумма не помещается в 64-битное целое число";

std::string_view TextOf(sqlite3_value* value) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return {text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(value))};
}

// The ISO text of the day `days` after the one `text` names; empty for no day. A std::string
// holds a day's ten bytes in place.
std::string IsoDayAfter(std::string_view text, int days, bool fixedForm) {
    const auto date = fixedForm ? DateFromFixedForm(text) : DateFromText(text);
    if (!date) return {};
    const QDate day = date->addDays(days);
    char bytes[10];
    if (WriteIsoDate(day, bytes)) return std::string(bytes, 10);
    return IsoDate(day).toStdString();
}

void ResultDay(sqlite3_context* context, const std::string& iso) {
    if (iso.empty())
        sqlite3_result_null(context);
    else
        sqlite3_result_text(context, iso.data(), static_cast<int>(iso.size()), SQLITE_TRANSIENT);
}

// The last answer of a fixed-form day function: a sum asks its period's same ends on every run,
// and a fixed form reads the same whatever the user's settings. (A short date text may read
// otherwise once the settings or the century change, so it is read anew each time.)
struct KeptDay {
    bool asked = false;
    std::string text;
    std::string iso;
};

// Query texts compare a date column with a date given as text by calendar day: the day's ISO text
// is the low end of a half-open range on the column, the next day's its high end, so the column's
// index serves the comparison whatever time of day follows the stored day.
// `fixedForm`: the text is "dd.mm.yyyy" or ISO whatever the user's short format (a period's ends).
void DayFunction(sqlite3_context* context, int days, sqlite3_value* arg, bool fixedForm = false) {
    if (sqlite3_value_type(arg) != SQLITE_TEXT) {
        sqlite3_result_null(context);
        return;
    }
    try {
        const std::string_view text = TextOf(arg);
        if (!fixedForm) {
            ResultDay(context, IsoDayAfter(text, days, false));
            return;
        }
        thread_local KeptDay kept[2];  // the first day, and the day after the last
        KeptDay& last = kept[days == 0 ? 0 : 1];
        if (!last.asked || last.text != text) {
            last.text.assign(text);
            last.iso = IsoDayAfter(text, days, true);
            last.asked = true;
        }
        ResultDay(context, last.iso);
    } catch (...) {
        // no exception may cross the engine's C frames
        sqlite3_result_error(context, "ornavel_date failed", -1);
    }
}

void OrnavelDate(sqlite3_context* context, int, sqlite3_value** args) {
    DayFunction(context, 0, args[0]);
}

void OrnavelNextDay(sqlite3_context* context, int, sqlite3_value** args) {
    DayFunction(context, 1, args[0]);
}

void OrnavelFixedDate(sqlite3_context* context, int, sqlite3_value** args) {
    DayFunction(context, 0, args[0], true);
}

void OrnavelFixedNextDay(sqlite3_context* context, int, sqlite3_value** args) {
    DayFunction(context, 1, args[0], true);
}

// 1 when the stored value names a calendar day as dates are stored, else 0.
void OrnavelIsDate(sqlite3_context* context, int, sqlite3_value** args) {
    sqlite3_result_int(context, sqlite3_value_type(args[0]) == SQLITE_TEXT && IsStoredDate(TextOf(args[0])));
}

std::optional<qint64> WholeValue(sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
            return sqlite3_value_int64(value);
        case SQLITE_NULL:
            return 0;
        case SQLITE_FLOAT:
            return WholeNumber(QVariant(sqlite3_value_double(value)));
        case SQLITE_TEXT:
            return WholeNumberFromText(TextOf(value));
        default:
            return std::nullopt;
    }
}

// 1 when the value counts as a whole number in a sum (null and empty text count as 0), else 0.
void OrnavelIsWhole(sqlite3_context* context, int, sqlite3_value** args) {
    sqlite3_result_int(context, WholeValue(args[0]).has_value());
}

// The sum of whole numbers in 64 bits. Unlike SUM it never counts a text or a blob as 0 and never
// turns into a real: a value that is not a whole number, or a total that leaves 64 bits, fails the
// query. No rows (or only nulls) give null, as SUM does.
struct WholeSum {
    qint64 total;
    bool any;
};

void WholeSumStep(sqlite3_context* context, int, sqlite3_value** args) {
    auto* sum = static_cast<WholeSum*>(sqlite3_aggregate_context(context, sizeof(WholeSum)));
    if (!sum) {
        sqlite3_result_error_nomem(context);
        return;
    }
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) return;
    const std::optional<qint64> value = WholeValue(args[0]);
    if (!value) {
        sqlite3_result_error(context, kNotWholeError, -1);
        return;
    }
    if (__builtin_add_overflow(sum->total, *value, &sum->total)) {
        sqlite3_result_error(context, kSumOverflowError, -1);
        return;
    }
    sum->any = true;
}

void WholeSumFinal(sqlite3_context* context) {
    auto* sum = static_cast<WholeSum*>(sqlite3_aggregate_context(context, 0));
    if (sum && sum->any)
        sqlite3_result_int64(context, sum->total);
    else
        sqlite3_result_null(context);
}

void AddJournalFunctions(sqlite3* db) {
    const int pure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    sqlite3_create_function_v2(db, "ornavel_date", 1, pure, nullptr, OrnavelDate, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "ornavel_next_day", 1, pure, nullptr, OrnavelNextDay, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(db, "ornavel_fixed_date", 1, pure, nullptr, OrnavelFixedDate, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(db, "ornavel_fixed_next_day", 1, pure, nullptr, OrnavelFixedNextDay, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(db, "ornavel_is_date", 1, pure, nullptr, OrnavelIsDate, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(db, "ornavel_is_whole", 1, pure, nullptr, OrnavelIsWhole, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(db, "ornavel_sum", 1, pure, nullptr, nullptr, WholeSumStep, WholeSumFinal,
                               nullptr);
}

}  // namespace

void RegisterJournalEngine() {
    static std::once_flag once;
    std::call_once(once, [] {
        AddConnectionSetUp(AddJournalFunctions);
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
        SetServerAdvice({
            .askPassword = QStringLiteral("ornavel-journal, запущенный в терминале, спрашивает пароль сам"),
            .createJournal = QStringLiteral("ornavel-journal create"),
        });
    });
}

QStringList ServerJournalFunctions() {
    // A day as the search and the sums pass it: "yyyy-mm-dd" or "dd.mm.yyyy", else null; the
    // program reads the user's short format itself and passes the search's day in ISO. Made
    // over whatever an earlier journal of the database left, so that only the tables decide. The
    // server's columns hold only days and whole numbers, so the tests of a stored value are
    // trivial there; the sum adds in 64 bits and fails when the total leaves them, as on a file.
    return {
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION ornavel_date(t text) RETURNS date LANGUAGE plpgsql IMMUTABLE "
            "PARALLEL SAFE AS $$ "
            "DECLARE y int; m int; d int; "
            "BEGIN "
            "IF t ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' THEN "
            "y := substr(t, 1, 4); m := substr(t, 6, 2); d := substr(t, 9, 2); "
            "ELSIF t ~ '^[0-9]{2}[.][0-9]{2}[.][0-9]{4}$' THEN "
            "y := substr(t, 7, 4); m := substr(t, 4, 2); d := substr(t, 1, 2); "
            "ELSE RETURN NULL; END IF; "
            "IF y < 1 OR m < 1 OR m > 12 OR d < 1 OR "
            "d > extract(day FROM make_date(y, m, 1) + interval '1 month' - interval '1 day') THEN "
            "RETURN NULL; END IF; "
            "RETURN make_date(y, m, d); "
            "END $$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION ornavel_next_day(text) RETURNS date LANGUAGE sql "
                       "IMMUTABLE PARALLEL SAFE AS 'SELECT ornavel_date($1) + 1'"),
        // The server reads only the fixed forms anyway.
        QStringLiteral("CREATE OR REPLACE FUNCTION ornavel_fixed_date(text) RETURNS date LANGUAGE sql "
                       "IMMUTABLE PARALLEL SAFE AS 'SELECT ornavel_date($1)'"),
        QStringLiteral("CREATE OR REPLACE FUNCTION ornavel_fixed_next_day(text) RETURNS date LANGUAGE sql "
                       "IMMUTABLE PARALLEL SAFE AS 'SELECT ornavel_date($1) + 1'"),
        QStringLiteral("CREATE OR REPLACE FUNCTION ornavel_is_date(date) RETURNS boolean LANGUAGE sql "
                       "IMMUTABLE PARALLEL SAFE AS 'SELECT $1 IS NOT NULL'"),
        // "Дата" keeps the time of day; a journal made before holds days alone.
        QStringLiteral("CREATE OR REPLACE FUNCTION ornavel_is_date(timestamp) RETURNS boolean LANGUAGE sql "
                       "IMMUTABLE PARALLEL SAFE AS 'SELECT $1 IS NOT NULL'"),
        QStringLiteral("CREATE OR REPLACE FUNCTION ornavel_is_whole(bigint) RETURNS boolean LANGUAGE sql "
                       "IMMUTABLE PARALLEL SAFE AS 'SELECT true'"),
        QStringLiteral("CREATE OR REPLACE AGGREGATE ornavel_sum(bigint) (SFUNC = int8pl, STYPE = bigint, "
                       "COMBINEFUNC = int8pl, PARALLEL = SAFE)"),
    };
}
