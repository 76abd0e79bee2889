#pragma once

#include <QString>

// The program's name: the taskbar button and the caption of every message box.
inline const QString kAppTitle = QStringLiteral("Учёт товаров Ornavel");

// The program's short message box: caption kAppTitle, the text, no icon, one OK button, centred on
// the screen.
void ShowShortMessage(const QString& text);

// A failure shown as the application's exception display shows it (caption kAppTitle, the error
// icon, OK), for places that report one and go on.
void ShowErrorMessage(const QString& text);
