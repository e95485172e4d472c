#pragma once

#include <QSqlDatabase>
#include <QString>

// An in-memory database with the contact tables, as the container holds
// them; empty until contacts are added.
QSqlDatabase openFuzzContactsDatabase(const QString& connectionName);
