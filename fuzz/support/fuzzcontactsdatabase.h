#pragma once

#include <QSqlDatabase>
#include <QString>

// An in-memory database with the contact tables, as the container holds
// them; empty until contacts are added.
QSqlDatabase openFuzzContactsDatabase(const QString& connectionName);

// Closes and removes a connection no one holds any more. Targets call it at
// exit, before the leak check: the driver keeps prepared statements while
// the connection lives.
void closeFuzzDatabase(const QString& connectionName);
