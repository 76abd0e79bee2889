/*
 * Reads one line from the terminal in three steps: switch echo off, prompt and collect characters
 * up to the line's end, then put the saved terminal mode back.
 */
#include "rtl/terminal.h"

#include <QByteArray>
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

std::optional<QString> ReadHiddenLine(const QString& prompt) {
#ifdef _WIN32
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD shown = 0;
    // Only a console has a mode: a pipe or a file is no terminal.
    if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &shown)) return std::nullopt;
    if (!SetConsoleMode(input, (shown & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT))
        return std::nullopt;
    std::fputs(prompt.toUtf8().constData(), stderr);
    std::fflush(stderr);
    std::wstring line;
    wchar_t c = 0;
    DWORD read = 0;
    // A failed or empty read ends the line too, and what was typed so far is returned, not
    // nullopt. The console ends a line with both characters, so "ab\r\n" gives "ab".
    while (ReadConsoleW(input, &c, 1, &read, nullptr) && read == 1 && c != L'\n')
        if (c != L'\r') line += c;
    // The whole saved mode goes back, since it belongs to the console: without this, echo would
    // stay off for whatever reads from it next.
    SetConsoleMode(input, shown);
    std::fputs("\n", stderr);
    QString text = QString::fromStdWString(line);
    line.assign(line.size(), L'\0');
    return text;
#else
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
#endif
}
