// The journal tool on a server that asks for passwords, as a shop's administrator meets it: each
// reason a login fails in its own words, and the password asked for on the terminal, never echoed.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <chrono>
#include <memory>
#include <string>

#include "common/testing.h"
#include "common/testserver.h"
#include "helpers.h"

namespace {

const char kPassword[] = "верный пароль";

// A server of the test's own that lets its superuser in without a password and everyone else with
// one only, and the shop's administrator with a database of its own.
class PasswordServer : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        server_ = std::make_unique<PrivateServer>();
        ASSERT_TRUE(server_->Running());
        const std::string& admin = server_->ConnInfo();
        ASSERT_EQ(ServerExec(admin, std::string("CREATE ROLE shopadmin LOGIN CREATEROLE PASSWORD '") +
                                        kPassword + "'"),
                  "");
        ASSERT_EQ(ServerExec(admin, "CREATE DATABASE shop OWNER shopadmin"), "");
        const QString folder = QString::fromStdString(admin).section(QLatin1Char(' '), 0, 0).mid(5);
        QFile hba(folder + QStringLiteral("/data/pg_hba.conf"));
        ASSERT_TRUE(hba.open(QIODevice::WriteOnly | QIODevice::Truncate));
        hba.write("local all postgres trust\nlocal all all scram-sha-256\n");
        hba.close();
        ASSERT_TRUE(server_->Stop());
        ASSERT_TRUE(server_->Start());
        ASSERT_TRUE(QDir().mkpath(Home()));
        socketFolder_ = folder;
    }

    QString Home() const { return Path(QStringLiteral("home")); }
    QString Journal(const QString& database = QStringLiteral("shop")) const {
        return QStringLiteral("host=%1 port=5432 user=shopadmin dbname=%2").arg(socketFolder_, database);
    }
    void PasswordFile(const QString& password, QFile::Permissions mode) const {
        QFile file(Home() + QStringLiteral("/.pgpass"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("*:*:*:shopadmin:%1\n").arg(password).toUtf8());
        file.close();
        ASSERT_TRUE(file.setPermissions(mode));
    }
    // The tool as the administrator's own programs run it: the home folder its ~/.pgpass is in.
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"ORNAVEL_JOURNAL", "ORNAVEL_HOME", "PGPASSWORD", "PGPASSFILE", "PGSERVICE",
                                 "PGSERVICEFILE", "PGUSER", "PGDATABASE", "PGHOST"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), Home());
        return env;
    }
    Outcome Tool(const QStringList& args) const {
        return RunProcess(QStringLiteral(ORNAVEL_JOURNAL_TOOL), args, DirPath(), Environment());
    }

    std::unique_ptr<PrivateServer> server_;
    QString socketFolder_;
};

struct LoginCase {
    const char* what;
    const char* password;  // in ~/.pgpass; none when null
    QFile::Permissions mode;
    const char* database;
    int code;
    const char* said;  // %1: the home folder
};

TEST_F(PasswordServer, EachReasonALoginFailsIsToldInItsOwnWords) {
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    const LoginCase cases[] = {
        {"no password anywhere", nullptr, owner, "shop", 1,
         "сервер просит пароль пользователя «shopadmin», а его не дали. Запишите его в ~/.pgpass (строка "
         "«сервер:порт:база:пользователь:пароль», права 600: chmod 600 ~/.pgpass) или назовите раздел файла "
         "служб ~/.pg_service.conf (service=…), где указан файл паролей; ornavel-journal, запущенный в "
         "терминале, спрашивает пароль сам."},
        {"a password file others may read", kPassword, owner | QFile::ReadGroup | QFile::ReadOther, "shop", 1,
         "файл паролей «%1/.pgpass» libpq не читает: его могут читать и другие пользователи. Закройте его от "
         "них и повторите: chmod 600 %1/.pgpass"},
        {"a wrong password", "неверный", owner, "shop", 1,
         "сервер не принял пароль пользователя «shopadmin»"},
        {"an unknown database", kPassword, owner, "nothere", 1,
         "на сервере нет базы «nothere». Проверьте имя базы в строке подключения (dbname=… или часть URI "
         "после «/»); новую базу делает администратор сервера (createdb), журнал в ней — ornavel-journal "
         "create."},
        {"the right password", kPassword, owner, "shop", 0, "Создан пустой журнал"},
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(Home() + QStringLiteral("/.pgpass"));
        if (c.password) PasswordFile(QString::fromUtf8(c.password), c.mode);
        const Outcome run = Tool({QStringLiteral("create"), Journal(QString::fromUtf8(c.database))});
        EXPECT_EQ(run.code, c.code) << run.err.toStdString();
        const QString said = QString::fromUtf8(c.said).replace(QStringLiteral("%1"), Home());
        EXPECT_NE((run.out + run.err).indexOf(said), -1) << run.out.toStdString() << run.err.toStdString();
        // Only an unreachable server is blamed on the network.
        EXPECT_EQ(run.err.indexOf(QStringLiteral("доступен по сети")), -1) << run.err.toStdString();
        EXPECT_EQ((run.out + run.err).indexOf(QString::fromUtf8(kPassword)), -1);
    }
    const Outcome away =
        Tool({QStringLiteral("check"), QStringLiteral("host=%1/none user=shopadmin").arg(DirPath())});
    EXPECT_EQ(away.code, 1);
    EXPECT_NE(away.err.indexOf(QStringLiteral("недоступен")), -1) << away.err.toStdString();
    EXPECT_NE(away.err.indexOf(QStringLiteral("доступен по сети")), -1) << away.err.toStdString();
}

// The tool on a terminal of its own: what it wrote there, and how it ended.
struct TerminalRun {
    QString shown;
    int code = -1;
};

// Runs the tool on a new pseudo-terminal, types `typed` once it asks for a password.
TerminalRun OnTerminal(const QStringList& args, const QProcessEnvironment& env, const QByteArray& typed) {
    std::vector<std::string> owned{ORNAVEL_JOURNAL_TOOL};
    for (const QString& arg : args) owned.push_back(arg.toStdString());
    std::vector<std::string> environment;
    for (const QString& entry : env.toStringList()) environment.push_back(entry.toStdString());
    std::vector<char*> argv;
    for (std::string& arg : owned) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    TerminalRun run;
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return run;
    }
    if (child == 0) {
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    QByteArray shown;
    bool answered = false;
    // A bound for a tool that hangs, not a measure of speed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd{terminal, POLLIN, 0};
        if (::poll(&fd, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0) break;  // the tool ended and closed the terminal
        shown.append(buffer, got);
        if (!answered && shown.contains("Пароль")) {
            EXPECT_EQ(::write(terminal, typed.constData(), typed.size()), typed.size());
            answered = true;
        }
    }
    ::close(terminal);
    int status = 0;
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) run.code = WEXITSTATUS(status);
    EXPECT_TRUE(answered) << shown.toStdString();
    run.shown = QString::fromUtf8(shown);
    return run;
}

TEST_F(PasswordServer, TheToolAsksForThePasswordOnItsTerminalWithoutShowingIt) {
    const TerminalRun made =
        OnTerminal({QStringLiteral("create"), Journal()}, Environment(), QByteArray(kPassword) + '\n');
    EXPECT_EQ(made.code, 0) << made.shown.toStdString();
    EXPECT_NE(made.shown.indexOf(QStringLiteral("Создан пустой журнал")), -1) << made.shown.toStdString();
    EXPECT_EQ(made.shown.indexOf(QString::fromUtf8(kPassword)), -1) << made.shown.toStdString();

    const TerminalRun wrong = OnTerminal({QStringLiteral("check"), Journal()}, Environment(), "неверный\n");
    EXPECT_EQ(wrong.code, 1);
    EXPECT_NE(wrong.shown.indexOf(QStringLiteral("сервер не принял пароль пользователя «shopadmin»")), -1)
        << wrong.shown.toStdString();
    EXPECT_EQ(wrong.shown.indexOf(QStringLiteral("неверный")), -1) << wrong.shown.toStdString();
    // Nothing of it is kept: no file in the home folder or the working folder.
    EXPECT_EQ(QDir(Home()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(QDir(DirPath()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

}  // namespace
