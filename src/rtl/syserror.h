#pragma once

#include <QString>

class QFileDevice;

// The system's reason for a failure as a message ends it: in Russian, the system's own words
// (which follow its locale, often English) in parentheses after them.
QString SystemErrorText(int error);
// The same for a Qt file that failed: Qt keeps the kind of failure, not the system's number.
QString FileErrorText(const QFileDevice& file);
