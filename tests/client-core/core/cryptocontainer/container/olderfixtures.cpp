/*
 * Writes container files with the tables and rows of schema versions 0, 2 and 3. writeFixture
 * opens a new encrypted file through SQLite's C interface and runs three lists of statements in
 * turn: the tables and indexes of the version, the rows, and then the caller's own. The rows refer
 * to one another by fixed ids, which are the same in the three versions for directories, files and
 * iNodes, so a test can look for the same content whichever version it starts from.
 */
#include "olderfixtures.h"

#include "client-core/core/storages/olderdatabase.h"
#include "core/cryptocontainer/securefs/securefs.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <sqlite3.h>

namespace olderfixtures {

// Encoded for the URI this becomes "fixture%20%231%20%26%20more"; raw, the '#' would cut off the
// rest.
const char* const kPassword = "fixture #1 & more";
const char* const kThumbnailOfINode5 = "thumbnail of inode five";
const char* const kThumbnailOfINode9 = "thumbnail of inode nine";
// The thumbnail and content texts are pasted between single quotes into SQL, so none may hold one.
// The length of this one, 22 bytes, becomes the size of a.txt.
const char* const kContentOfINode5 = "hello, older container";
const char* const kCreationTime = "2021-03-04 05:06:07";

namespace {

// The tables as older builds created them.
const char* const kVersionsTable =
    "CREATE TABLE IF NOT EXISTS storageMigrationVersionsTable(key TEXT NOT NULL PRIMARY KEY, value INTEGER NOT NULL)";
// Paths compare without regard to ASCII case, also for the UNIQUE constraint, so '/Docs' would
// clash with '/docs'. parentDirId has no foreign key, which lets the root hold 0.
const char* const kDirs =
    "CREATE TABLE IF NOT EXISTS Dirs(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,path TEXT(255) NOT NULL "
    "COLLATE NOCASE,parentDirId INTEGER NOT NULL,dateTimeCreate BIGINT NOT NULL DEFAULT "
    "(datetime('now','localtime')),CONSTRAINT unique_path UNIQUE (path))";
const char* const kFiles =
    "CREATE TABLE IF NOT EXISTS Files(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,dirsId INTEGER NOT "
    "NULL,fileName TEXT(255) NOT NULL COLLATE NOCASE,iNode INTEGER NOT NULL,fileSize INTEGER NOT NULL DEFAULT "
    "-1,fileType TEXT(255) DEFAULT NULL,dateTimeCreate BIGINT NOT NULL DEFAULT "
    "(datetime('now','localtime')),FOREIGN KEY(dirsId) REFERENCES Dirs(id) ON UPDATE CASCADE ON DELETE "
    "CASCADE,FOREIGN KEY(iNode) REFERENCES iNodes(id) ON UPDATE CASCADE ON DELETE CASCADE,CONSTRAINT unique_name "
    "UNIQUE (fileName, dirsId))";
const char* const kFileChains =
    "CREATE TABLE IF NOT EXISTS fileChains(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,iNode INTEGER NOT "
    "NULL,chainData BLOB,nextChain INTEGER NOT NULL DEFAULT 0x7fffffffffffffff)";
const char* const kINodesV0 =
    "CREATE TABLE IF NOT EXISTS iNodes (  id  INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,  refCount  INTEGER NOT "
    "NULL DEFAULT 1,  startChain  INTEGER NOT NULL DEFAULT 0);";
// Despite its name this is the table schemaOf gives to version 2, with the thumbnail kept in the
// iNode's own row.
const char* const kINodesV1 =
    "CREATE TABLE IF NOT EXISTS iNodes (  id  INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,  refCount  INTEGER NOT "
    "NULL DEFAULT 1,  startChain  INTEGER NOT NULL DEFAULT 0,  thumbnail BLOB);";
const char* const kThumbnailsV3 =
    "CREATE TABLE IF NOT EXISTS thumbnails (  Id  INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,  thumbnail  BLOB,  "
    "refcount INTEGER);";
// thumbnailId may be NULL for an iNode without a thumbnail. With foreign keys enforced, deleting a
// thumbnail also deletes the iNodes that point to it, and with them their Files and xAttr rows.
const char* const kINodesV3 =
    "CREATE TABLE IF NOT EXISTS iNodes (  id  INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,  refCount  INTEGER NOT "
    "NULL DEFAULT 1,  startChain  INTEGER NOT NULL DEFAULT 0,  thumbnailId INTEGER,  FOREIGN KEY(thumbnailId) "
    "REFERENCES thumbnails(id) ON UPDATE CASCADE ON DELETE CASCADE);";
const char* const kXAttrV3 =
    "CREATE TABLE IF NOT EXISTS xAttr (  iNodeId INTEGER NOT NULL,  Attribute TEXT NOT NULL,  Value TEXT,  FOREIGN "
    "KEY(iNodeId) REFERENCES iNodes(id) ON UPDATE CASCADE ON DELETE CASCADE,  CONSTRAINT unique_xattr UNIQUE "
    "(iNodeId, Attribute));";

// Takes 0, 2 or 3. Another number would get the tables of version 3 without their indexes, since
// only the choice of tables has a final else.
QStringList schemaOf(int version)
{
    QStringList statements = {QString::fromLatin1(kVersionsTable), QString::fromLatin1(kDirs)};
    if (version == 0) {
        statements << QString::fromLatin1(kINodesV0);
    } else if (version == 2) {
        statements << QString::fromLatin1(kINodesV1);
    } else {
        statements << QString::fromLatin1(kThumbnailsV3) << QString::fromLatin1(kINodesV3)
                   << QString::fromLatin1(kXAttrV3);
    }
    statements << QString::fromLatin1(kFiles) << QString::fromLatin1(kFileChains);
    if (version == 2) {
        statements << QStringLiteral("CREATE INDEX IF NOT EXISTS FilesDirsIdIndex ON Files (dirsId)")
                   << QStringLiteral("CREATE INDEX IF NOT EXISTS DirsParentDirIdIndex ON Dirs (parentDirId)");
    } else if (version == 3) {
        // The two names ending in "_2" are not among those of a newly created version 4 container,
        // which has FilesDirsIdIndex and FilesINodeIndex.
        statements << QStringLiteral("CREATE INDEX IF NOT EXISTS DirsParentDirIdIndex ON Dirs (parentDirId)")
                   << QStringLiteral("CREATE INDEX IF NOT EXISTS xAttrINodesIdIndex ON xAttr (iNodeId)")
                   << QStringLiteral("CREATE INDEX IF NOT EXISTS iNodesThumbnailIdIndex ON iNodes (thumbnailId)")
                   << QStringLiteral("CREATE INDEX IF NOT EXISTS FilesDirsIdIndex_2 ON Files (dirsId)")
                   << QStringLiteral("CREATE INDEX IF NOT EXISTS FilesINodesIndex_2 ON Files (iNode)");
    }
    // Version 0 has the versions table but no row in it.
    if (version > 0) {
        statements << QStringLiteral(
                          "INSERT INTO storageMigrationVersionsTable(key, value) VALUES('ContainerVersionKey', %1)")
                          .arg(version);
    }
    return statements;
}

QStringList contentOf(int version)
{
    const QString time = QString::fromLatin1(kCreationTime);
    QStringList rows = {
        QStringLiteral("INSERT INTO Dirs(id, path, parentDirId, dateTimeCreate) VALUES(1, '/', 0, '%1')").arg(time),
        QStringLiteral("INSERT INTO Dirs(id, path, parentDirId, dateTimeCreate) VALUES(2, '/.chats', 1, '%1')")
            .arg(time),
        QStringLiteral("INSERT INTO Dirs(id, path, parentDirId, dateTimeCreate) VALUES(3, '/docs', 1, '%1')")
            .arg(time),
    };
    if (version == 0) {
        // iNode 9 counts 2 because c.jpg and c-link.jpg both name it. startChain 1 is the id of
        // the one fileChains row; the two iNodes without content have 0.
        rows << QStringLiteral("INSERT INTO iNodes(id, refCount, startChain) VALUES(5, 1, 1), (7, 1, 0), (9, 2, 0)");
    } else if (version == 2) {
        rows << QStringLiteral("INSERT INTO iNodes(id, refCount, startChain, thumbnail) VALUES(5, 1, 1, CAST('%1' AS BLOB)), "
                               "(7, 1, 0, NULL), (9, 2, 0, CAST('%2' AS BLOB))")
                    .arg(QString::fromLatin1(kThumbnailOfINode5), QString::fromLatin1(kThumbnailOfINode9));
    } else {
        // Thumbnails go in before the iNodes that refer to them, so the inserts also hold with
        // foreign keys enforced: iNode 5 points to thumbnail 1 and iNode 9 to thumbnail 2.
        rows << QStringLiteral("INSERT INTO thumbnails(Id, thumbnail, refcount) VALUES(1, CAST('%1' AS BLOB), 1), "
                               "(2, CAST('%2' AS BLOB), 1)")
                    .arg(QString::fromLatin1(kThumbnailOfINode5), QString::fromLatin1(kThumbnailOfINode9))
             << QStringLiteral("INSERT INTO iNodes(id, refCount, startChain, thumbnailId) VALUES(5, 1, 1, 1), "
                               "(7, 1, 0, NULL), (9, 2, 0, 2)");
    }
    // The first arg fills the lowest marker, %1, with 22; the second then fills %2 in all four
    // rows.
    rows << QStringLiteral("INSERT INTO Files(id, dirsId, fileName, iNode, fileSize, fileType, dateTimeCreate) VALUES"
                           "(1, 3, 'a.txt', 5, %1, 'text/plain', '%2'),"
                           "(2, 3, 'b.bin', 7, 0, NULL, '%2'),"
                           "(3, 1, 'c.jpg', 9, 0, 'image/jpeg', '%2'),"
                           "(4, 3, 'c-link.jpg', 9, 0, 'image/jpeg', '%2')")
                .arg(qstrlen(kContentOfINode5))
                .arg(time)
         << QStringLiteral("INSERT INTO fileChains(id, iNode, chainData) VALUES(1, 5, CAST('%1' AS BLOB))")
                .arg(QString::fromLatin1(kContentOfINode5));
    return rows;
}

}  // namespace

QString fixturePath(int version)
{
    // __FILE__ is fixed when this file is compiled, so the fixtures are looked for in the source
    // tree, not beside the test program.
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath()
           + QStringLiteral("/fixtures/container-v%1.bin").arg(version);
}

QString writeFixture(const QString& path, int version, const QStringList& extra)
{
    // An old file has to go: its tables would pass IF NOT EXISTS, but the fixed ids would then
    // clash.
    QFile::remove(path);
    // Room for the migrations to run without growing the file.
    const QString uri = QStringLiteral("file:%1?sfs_pass=%2&sfs_size=196608&sfs_checksums=1&sfs_stepsize=4096")
                            .arg(QString::fromLatin1(QUrl::toPercentEncoding(path, "/")),
                                 QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(kPassword))));
    // sqlite3_open_v2 finds a VFS by its name, so it must be registered first.
    sfsRegister(nullptr);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(uri.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI,
                        kSfsVfsName)
        != SQLITE_OK) {
        // SQLite normally gives a handle even when opening fails. The message belongs to it, so it
        // is copied before the handle is closed.
        const QString error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return QStringLiteral("open: ") + error;
    }
    // Set before the first table is written, because the pages are laid out with these 16 bytes
    // left free at their end.
    int reserve = 16;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
    const QString error = olderdatabase::execAll(db, schemaOf(version) + contentOf(version) + extra);
    if (!error.isEmpty()) {
        sqlite3_close(db);
        return error;
    }
    // sqlite3_close refuses while a statement is still open, so its result counts too.
    return sqlite3_close(db) == SQLITE_OK ? QString() : QStringLiteral("close failed");
}

}  // namespace olderfixtures
