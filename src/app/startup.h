#pragma once

#include <memory>

class QApplication;
class QIcon;
class QString;

// Starts Qt for the program: Qt hears only the program's name, never the command line, so no Qt
// option (-reverse, -style, -name, ...) changes the windows. Names the program for the desktop
// (WM_CLASS "ornavel", the menu entry ornavel.desktop) and gives every window its icon. Without a
// desktop session to show windows in, it says so in one line on stderr and ends the process with
// exit code 0.
std::unique_ptr<QApplication> StartQt();
// The icon every window gets: the program's picture in 16 to 256 pixels.
QIcon ProgramIcon();

// What the launcher left for this start (see shopfiles.h), taken once so that nothing the program
// starts inherits it: the advice for an Access journal that could not be moved is put in force,
// and the notice to show is returned (empty when there is none).
QString TakeLauncherNotes();
// The launcher's notice in one information box: caption the program's title, OK.
void ShowLauncherNotice(const QString& notice);

// Creates the five windows through the application object, in the program's start-up order; the
// first becomes the main window.
void CreateForms();
