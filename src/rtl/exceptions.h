#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The platform exception family. Every failure the program reports is one of these, carrying a
// message the user can act on (which file, column or value, and what is wrong).
class Exception : public std::exception {
public:
    explicit Exception(QString message);
    const QString& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// A text that does not convert to the wanted type (a number, a date, a Windows-1251 character).
class EConvertError : public Exception {
    using Exception::Exception;
};
// A file that cannot be opened for reading: "Cannot open file %s".
class EFOpenError : public Exception {
    using Exception::Exception;
};
// A file that cannot be created or replaced: "Cannot create file %s".
class EFCreateError : public Exception {
    using Exception::Exception;
};
// A write that fell short: "Stream write error".
class EWriteError : public Exception {
    using Exception::Exception;
};
