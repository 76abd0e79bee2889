// Journal chores outside the program: the program itself never creates its journal file.

#include <QFileInfo>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

#include "app/journal.h"
#include "app/journalfill.h"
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

// "--name VALUE" pairs; every count must be a whole number not below zero.
int Fill(const QStringList& args) {
    if (args.isEmpty() || args.first().startsWith(QLatin1String("--"))) {
        Print(stderr, QStringLiteral("Команде fill нужен путь к журналу.\n"));
        return 2;
    }
    const QString path = args.first();
    qint64 receipts = -1;
    qint64 sales = -1;
    qint64 seed = kFillSeed;
    for (int i = 1; i < args.size(); i += 2) {
        const QString& name = args[i];
        qint64* target = name == QLatin1String("--receipts") ? &receipts
                         : name == QLatin1String("--sales")  ? &sales
                         : name == QLatin1String("--seed")   ? &seed
                                                             : nullptr;
        if (!target) {
            Print(stderr, QStringLiteral("Неизвестный параметр команды fill: %1\n").arg(name));
            return 2;
        }
        bool ok = false;
        const qint64 value = i + 1 < args.size() ? args[i + 1].toLongLong(&ok) : 0;
        const qint64 limit =
            target == &seed ? std::numeric_limits<std::uint32_t>::max() : std::numeric_limits<int>::max();
        if (!ok || value < 0 || value > limit) {
            Print(stderr, QStringLiteral("Параметру %1 нужно целое число от 0 до %2, а не «%3».\n")
                              .arg(name)
                              .arg(limit)
                              .arg(i + 1 < args.size() ? args[i + 1] : QString()));
            return 2;
        }
        *target = value;
    }
    if (receipts < 0 || sales < 0) {
        Print(stderr, QStringLiteral("Команде fill нужны оба числа: --receipts N и --sales M.\n"));
        return 2;
    }
    const bool existed = QFileInfo::exists(path);
    FillJournal(path, receipts, sales, static_cast<std::uint32_t>(seed));
    Print(stdout, QStringLiteral("%1 «%2»: добавлено приходов %3, продаж %4.\n")
                      .arg(existed ? QStringLiteral("Журнал") : QStringLiteral("Создан журнал"), path)
                      .arg(receipts)
                      .arg(sales));
    return 0;
}

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands{
        {"create", "create [PATH]",
         "создаёт пустой журнал (таблицы «приход» и «продажа», их столбцы и индексы) в PATH,\n"
         "      по умолчанию db.mdb в рабочем каталоге; существующий файл не перезаписывается",
         Create},
        {"fill", "fill PATH --receipts N --sales M [--seed S]",
         "добавляет в журнал PATH (создаёт его, если файла нет) N приходов и M продаж с правдоподобными\n"
         "      товарами, артикулами, поставщиками, ценами и датами за десять лет; одно и то же зерно S\n"
         "      даёт одни и те же строки",
         Fill},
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
