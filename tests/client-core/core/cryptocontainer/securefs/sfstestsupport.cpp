#include "sfstestsupport.h"

#include "core/cryptocontainer/securefs/securefs.h"

#include <QFile>
#include <QUrl>

namespace sfstest {

const char* const kFastCosts = "sfs_2t=1&sfs_2m=8&sfs_new2t=1&sfs_new2m=8";

std::string uri(const QString& path, const QByteArray& password, const std::string& extra)
{
    std::string result = "file:" + path.toStdString() + "?";
    if (!password.isNull())
        result += "sfs_pass=" + QUrl::toPercentEncoding(QString::fromUtf8(password)).toStdString() + "&";
    result += kFastCosts;
    if (!extra.empty())
        result += "&" + extra;
    return result;
}

int open(const std::string& uri, sqlite3** db)
{
    sfsRegister(nullptr);
    const int rc = sqlite3_open_v2(uri.c_str(), db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI,
                                   kSfsVfsName);
    if (rc != SQLITE_OK) {
        sqlite3_close(*db);
        *db = nullptr;
    }
    return rc;
}

void reserveTagBytes(sqlite3* db)
{
    int reserve = 16;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
}

int exec(sqlite3* db, const std::string& sql)
{
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

std::string queryText(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    std::string result;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        if (text)
            result = reinterpret_cast<const char*>(text);
    }
    sqlite3_finalize(statement);
    return result;
}

int64_t queryInt(sqlite3* db, const std::string& sql)
{
    const std::string text = queryText(db, sql);
    return text.empty() ? -1 : std::stoll(text);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(data);
}

}  // namespace sfstest
