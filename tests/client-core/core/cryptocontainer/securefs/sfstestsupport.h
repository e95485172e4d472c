#pragma once

#include <sqlite3.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>

// Small helpers shared by the tests of the encrypting file layer. Argon2
// costs stay minimal so that key derivation does not dominate the suite.
namespace sfstest {

extern const char* const kFastCosts;

// "file:<path>?sfs_pass=<password>&<costs>&<extra>", the password percent-encoded.
std::string uri(const QString& path, const QByteArray& password, const std::string& extra = {});

// Opens through the layer; the handle is closed again when the open fails.
int open(const std::string& uri, sqlite3** db);

// Reserves the 16 tag bytes of every page; call before the first write.
void reserveTagBytes(sqlite3* db);

int exec(sqlite3* db, const std::string& sql);
// The first column of the first row as text; empty without a row.
std::string queryText(sqlite3* db, const std::string& sql);
int64_t queryInt(sqlite3* db, const std::string& sql);

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& data);

}  // namespace sfstest
