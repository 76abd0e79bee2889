#pragma once

#include <QString>
#include <optional>

// A line typed on the terminal that standard input is, after `prompt` on the standard error, with
// echo off so that nobody sees it (a password); nullopt when standard input is no terminal.
std::optional<QString> ReadHiddenLine(const QString& prompt);
