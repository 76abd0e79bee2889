// Journal chores outside the program: the program itself never creates its journal file.

#include <QFileInfo>
#include <QString>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/journal.h"
#include "rtl/exceptions.h"

namespace {

void Print(FILE* stream, const QString& text) {
    std::fputs(text.toUtf8().constData(), stream);
}

struct Command {
    const char* name;
    const char* synopsis;
    const char* help;
    std::function<int(const QStringList& args)> run;
};

int Create(const QStringList& args) {
    if (args.size() > 1) {
        Print(stderr, QStringLiteral("Лишние аргументы команды create: %1\n").arg(args.mid(1).join(' ')));
        return 2;
    }
    const QString path = args.isEmpty() ? kJournalFileName : args.first();
    if (QFileInfo::exists(path)) {
        Print(stderr, QStringLiteral("Файл «%1» уже существует; журнал не создан.\n").arg(path));
        return 1;
    }
    CreateJournal(path);
    Print(stdout, QStringLiteral("Создан пустой журнал «%1».\n").arg(path));
    return 0;
}

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands{
        {"create", "create [PATH]",
         "создаёт пустой журнал (таблицы «приход» и «продажа», их столбцы и индексы) в PATH,\n"
         "      по умолчанию db.mdb в рабочем каталоге; существующий файл не перезаписывается",
         Create},
    };
    return commands;
}

QString Usage() {
    QString text = QStringLiteral("Использование:\n");
    for (const Command& c : Commands())
        text += QStringLiteral("  ornavel-journal %1\n").arg(QString::fromUtf8(c.synopsis));
    text += QStringLiteral("  ornavel-journal --help\n");
    return text;
}

QString Help() {
    QString text =
        QStringLiteral("ornavel-journal: обслуживание файла журнала программы «Учёт товаров Ornavel».\n\n");
    text += Usage() + QLatin1Char('\n');
    for (const Command& c : Commands())
        text +=
            QStringLiteral("  %1\n      %2\n").arg(QString::fromUtf8(c.synopsis), QString::fromUtf8(c.help));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    if (args.size() == 1 && (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h"))) {
        Print(stdout, Help());
        return 0;
    }
    for (const Command& c : Commands()) {
        if (args.isEmpty() || args[0] != QLatin1String(c.name)) continue;
        try {
            return c.run(args.mid(1));
        } catch (const Exception& e) {
            Print(stderr, e.Message() + QLatin1Char('\n'));
            return 1;
        }
    }
    if (!args.isEmpty()) Print(stderr, QStringLiteral("Неизвестная команда: %1\n").arg(args[0]));
    Print(stderr, Usage());
    return 2;
}
