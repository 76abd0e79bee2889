#pragma once

#include <QString>
#include <QStringList>

// Creates a new database file and runs `statements` in one transaction. Refuses a path that
// exists (EFCreateError naming it); on any failure no file is left behind.
void CreateDatabaseFile(const QString& path, const QStringList& statements);
