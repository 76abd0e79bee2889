/*
 * Turns a failure into a message ending that puts a fixed Russian phrase first and the system's
 * own description after it in parentheses. There are two entry points: one takes an errno value
 * and looks the phrase up in the local table, the other takes a Qt file object and maps its error
 * kind instead. Both drop the parentheses when the system offers no text. Neither changes the
 * error it reads, so the caller must ask before another call overwrites it.
 */
#include "rtl/syserror.h"

#include <QFileDevice>
#include <cerrno>
#include <cstring>

namespace {

// Never returns an empty string: a code without a case of its own still gets a phrase with its
// number, so 200 gives "ошибка системы 200". Codes the user would act on in the same way share one
// phrase.
QString RussianReason(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return QStringLiteral("нет прав доступа");
        case EEXIST:
            return QStringLiteral("файл с таким именем уже есть");
        case ENOENT:
            return QStringLiteral("нет такого файла или папки");
        case ENOSPC:
            return QStringLiteral("на диске нет места");
#ifdef EDQUOT
        // Not every platform defines this code, hence the preprocessor guard around the case.
        case EDQUOT:
            return QStringLiteral("исчерпана квота на диске");
#endif
        case EFBIG:
            return QStringLiteral("файл больше, чем разрешено");
        case EROFS:
            return QStringLiteral("диск доступен только для чтения");
        case EIO:
            return QStringLiteral("ошибка чтения или записи диска");
        case EISDIR:
            return QStringLiteral("это папка");
        case ENOTDIR:
            return QStringLiteral("часть пути — не папка");
        case ENAMETOOLONG:
            return QStringLiteral("слишком длинное имя");
#ifdef ELOOP
        case ELOOP:
            return QStringLiteral("символические ссылки идут по кругу");
#endif
#ifdef ETXTBSY
        // Falls through to EBUSY: a program file that is being executed is reported as busy too.
        case ETXTBSY:
#endif
        case EBUSY:
            return QStringLiteral("файл занят");
        case EXDEV:
            return QStringLiteral("файлы на разных дисках");
        case EMFILE:
        case ENFILE:
            return QStringLiteral("открыто слишком много файлов");
        case ENOMEM:
            return QStringLiteral("не хватает памяти");
        case EINVAL:
            return QStringLiteral("недопустимое действие для этого файла");
        case EINTR:
            return QStringLiteral("действие прервано");
        default:
            return QStringLiteral("ошибка системы %1").arg(error);
    }
}

}  // namespace

QString SystemErrorText(int error) {
    // strerror may return a buffer that its next call overwrites, so the text is copied into a
    // QString at once.
    const QString system = QString::fromLocal8Bit(std::strerror(error));
    // Both values go into one arg() call, which substitutes them in a single pass; a "%1" inside
    // the system's text is therefore not taken for a placeholder.
    return system.isEmpty() ? RussianReason(error)
                            : QStringLiteral("%1 (%2)").arg(RussianReason(error), system);
}

// Reads the error state as it stands now. Call it right after the failure, because a later
// successful open() on the same object resets the state to NoError.
QString FileErrorText(const QFileDevice& file) {
    QString reason;
    switch (file.error()) {
        case QFileDevice::NoError:
            reason = QStringLiteral("причина неизвестна");
            break;
        case QFileDevice::ReadError:
            reason = QStringLiteral("ошибка чтения");
            break;
        case QFileDevice::WriteError:
            reason = QStringLiteral("ошибка записи");
            break;
        case QFileDevice::FatalError:
            reason = QStringLiteral("неисправимая ошибка файла");
            break;
        case QFileDevice::ResourceError:
            reason = QStringLiteral("не хватает места, памяти или дескрипторов");
            break;
        case QFileDevice::OpenError:
            reason = QStringLiteral("файл не удаётся открыть или создать");
            break;
        case QFileDevice::AbortError:
            reason = QStringLiteral("действие прервано");
            break;
        case QFileDevice::TimeOutError:
            reason = QStringLiteral("время ожидания истекло");
            break;
        case QFileDevice::RemoveError:
            reason = QStringLiteral("файл не удаётся удалить");
            break;
        case QFileDevice::RenameError:
            reason = QStringLiteral("файл не удаётся переименовать");
            break;
        case QFileDevice::PositionError:
            reason = QStringLiteral("ошибка позиции в файле");
            break;
        case QFileDevice::ResizeError:
            reason = QStringLiteral("размер файла не удаётся изменить");
            break;
        case QFileDevice::PermissionsError:
            reason = QStringLiteral("нет прав доступа");
            break;
        case QFileDevice::CopyError:
            reason = QStringLiteral("файл не удаётся скопировать");
            break;
        // Takes UnspecifiedError, which has no case above, and kinds that a later Qt might add.
        default:
            reason = QStringLiteral("ошибка файла");
            break;
    }
    // The kind alone is coarse; errorString() often carries the exact cause.
    const QString system = file.errorString();
    return system.isEmpty() ? reason : QStringLiteral("%1 (%2)").arg(reason, system);
}
