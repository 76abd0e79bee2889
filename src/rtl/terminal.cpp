#include "rtl/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <QByteArray>
#include <cstdio>

std::optional<QString> ReadHiddenLine(const QString& prompt) {
    if (!::isatty(STDIN_FILENO)) return std::nullopt;
    termios shown{};
    if (::tcgetattr(STDIN_FILENO, &shown) != 0) return std::nullopt;
    termios hidden = shown;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    hidden.c_lflag |= ICANON;
    // Echo goes off before the prompt shows, so that nothing typed after it is ever echoed.
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden) != 0) return std::nullopt;
    std::fputs(prompt.toUtf8().constData(), stderr);
    std::fflush(stderr);
    QByteArray line;
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') line += c;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &shown);
    std::fputs("\n", stderr);
    QString text = QString::fromLocal8Bit(line);
    line.fill('\0');
    return text;
}
