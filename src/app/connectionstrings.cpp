#include "connectionstrings.h"

#include <QRegularExpression>

#include "data/dataerrors.h"
#include "data/pgconninfo.h"
#include "journalengine.h"
#include "journalschema.h"

namespace {

// Every program that keeps the journal names it with these strings, so its connections get the
// journal's functions and advice before any of them opens.
[[maybe_unused]] const bool kJournalEngine = (RegisterJournalEngine(), true);

}  // namespace

QString ProgramConnectionString() {
    // The journal tool's rule: a connection string names a server journal, anything else a file.
    const QString journal = qEnvironmentVariable(kServerJournalVariable).trimmed();
    if (journal.isEmpty()) return kConnectionString;
    return IsServerJournalName(journal) ? ServerConnectionString(journal) : JournalConnectionString(journal);
}

QString JournalConnectionString(const QString& path) {
    QString text = kConnectionString;
    return text.replace(QStringLiteral("Data Source=") + kJournalFileName,
                        QStringLiteral("Data Source=\"%1\"").arg(path));
}

bool IsServerJournalName(const QString& journal) {
    static const QRegularExpression uri(QStringLiteral("^\\s*postgres(ql)?://"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression keyword(QStringLiteral("^\\s*[A-Za-z_]+\\s*="));
    return uri.match(journal).hasMatch() || keyword.match(journal).hasMatch();
}

QString ServerConnectionString(const QString& conninfo) {
    // The data source is quoted; a string holding the quote itself goes as libpq's reading of it,
    // which holds no quotes, and one libpq cannot read as it is, to fail with libpq's message.
    QString source = conninfo.trimmed();
    QChar quote = QLatin1Char('"');
    if (source.contains(quote)) {
        const QString plain = PlainConnInfo(source);
        if (!plain.isEmpty())
            source = plain;
        else if (!source.contains(QLatin1Char('\'')))
            quote = QLatin1Char('\'');
        else
            throw EDatabaseError(QStringLiteral("Журнал «%1»: строку подключения с обеими кавычками, \" и ', "
                                                "libpq не разбирает; исправьте её.")
                                     .arg(MaskedConnInfo(conninfo)));
    }
    // Writers of both tables go one after another on the receipts table: a lock that needs the
    // right to write it, which no stranger to the journal has.
    return QStringLiteral("Provider=PostgreSQL;Data Source=%1%2%1;Write Lock=\"%3\"")
        .arg(quote, source, kReceiptsTable);
}
