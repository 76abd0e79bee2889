#pragma once

// What the grid tests share: the test file's connection, the navigator's button names and the
// file read as another program reads it.

#include <sqlite3.h>

#include <QString>
#include <QStringList>

const QString kGridConnection =
    QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=t.mdb;Persist Security Info=False");

// Names of the navigator's buttons, in their order on the bar.
const QStringList kNavigatorButtonNames{
    "Первая запись",  "Предыдущая запись", "Следующая запись",    "Последняя запись",   "Вставить запись",
    "Удалить запись", "Изменить запись",   "Сохранить изменения", "Отменить изменения", "Обновить данные"};

// One column of table "товары" in `file`, in row id order, through a connection of its own.
inline QStringList FileColumn(const QString& file, const QString& column) {
    sqlite3* db = nullptr;
    QStringList values;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        const QByteArray sql =
            QStringLiteral("SELECT \"%1\" FROM \"товары\" ORDER BY rowid").arg(column).toUtf8();
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW)
                values << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return values;
}
