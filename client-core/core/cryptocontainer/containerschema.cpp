/*
 * Holds the SQL of a database that stores a file tree: directories, file rows, the inodes they
 * point to, the data blocks and attributes of an inode, and shared thumbnails. A new container is
 * made from the create texts and the index list. An older one is brought forward by the steps,
 * taken in rising order because a later step reads what an earlier one added. The third step
 * reuses four of the create texts, so editing one of those also changes what that migration
 * builds.
 */
#include "core/cryptocontainer/containerschema.h"

namespace CoreApi::ContainerSchema {

const char* const kVersionKey = "ContainerVersionKey";

const char* const kCreateVersionsTable =
    "CREATE TABLE IF NOT EXISTS storageMigrationVersionsTable(key TEXT NOT NULL PRIMARY KEY, value INTEGER NOT NULL)";

const char* const kCreateThumbnails =
    "CREATE TABLE IF NOT EXISTS thumbnails (  Id  INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,  thumbnail  BLOB,  "
    "refcount INTEGER);";

// The cascade runs from the thumbnail to the inode: deleting a thumbnail row also deletes the
// inodes that still name it, and with them their Files rows. An inode has to be detached from its
// thumbnail first.
const char* const kCreateINodes =
    "CREATE TABLE IF NOT EXISTS iNodes (  id  INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,  refCount  INTEGER NOT "
    "NULL DEFAULT 1,  startChain  INTEGER NOT NULL DEFAULT 0,  thumbnailId INTEGER,  FOREIGN KEY(thumbnailId) "
    "REFERENCES thumbnails(id) ON UPDATE CASCADE ON DELETE CASCADE);";

const char* const kCreateXAttr =
    "CREATE TABLE IF NOT EXISTS xAttr (  iNodeId INTEGER NOT NULL,  Attribute TEXT NOT NULL,  Value TEXT,  FOREIGN "
    "KEY(iNodeId) REFERENCES iNodes(id) ON UPDATE CASCADE ON DELETE CASCADE,  CONSTRAINT unique_xattr UNIQUE "
    "(iNodeId, Attribute));";

// There is no foreign key to iNodes, so deleting an inode leaves its blocks behind unless they are
// deleted by a statement of their own. The default of nextChain is the largest signed 64-bit
// integer, so a block stored without a link names no ordinary row.
const char* const kCreateFileChains =
    "CREATE TABLE IF NOT EXISTS fileChains(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,iNode INTEGER NOT "
    "NULL,chainData BLOB,nextChain INTEGER NOT NULL DEFAULT 0x7fffffffffffffff)";

// NOCASE makes "A.txt" and "a.txt" the same name within one directory, for ASCII letters only. The
// default date is local time as text, which SQLite keeps as text although the column is declared
// BIGINT.
const char* const kCreateFiles =
    "CREATE TABLE IF NOT EXISTS Files(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,dirsId INTEGER NOT "
    "NULL,fileName TEXT(255) NOT NULL COLLATE NOCASE,iNode INTEGER NOT NULL,fileSize INTEGER NOT NULL DEFAULT "
    "-1,fileType TEXT(255) DEFAULT NULL,dateTimeCreate BIGINT NOT NULL DEFAULT "
    "(datetime('now','localtime')),FOREIGN KEY(dirsId) REFERENCES Dirs(id) ON UPDATE CASCADE ON DELETE "
    "CASCADE,FOREIGN KEY(iNode) REFERENCES iNodes(id) ON UPDATE CASCADE ON DELETE CASCADE,CONSTRAINT unique_name "
    "UNIQUE (fileName, dirsId))";

// A row holds the whole path, not just the last name, so moving a directory means rewriting the
// rows below it. parentDirId is no foreign key: deleting a directory does not delete its
// subdirectories.
const char* const kCreateDirs =
    "CREATE TABLE IF NOT EXISTS Dirs(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,path TEXT(255) NOT NULL "
    "COLLATE NOCASE,parentDirId INTEGER NOT NULL,dateTimeCreate BIGINT NOT NULL DEFAULT "
    "(datetime('now','localtime')),CONSTRAINT unique_path UNIQUE (path))";

QStringList newContainerIndexes()
{
    return {
        QStringLiteral("CREATE INDEX IF NOT EXISTS FilesDirsIdIndex ON Files (dirsId)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS FilesINodeIndex ON Files (iNode)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS DirsParentDirIdIndex ON Dirs (parentDirId)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS iNodesThumbnailIdIndex ON iNodes (thumbnailId)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS xAttrINodesIdIndex ON xAttr (iNodeId)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS FileChainsINodeIndex ON fileChains (iNode)"),
    };
}

QStringList migrationStep(int version)
{
    switch (version) {
    // Step 3 reads this column when it moves the thumbnails out, so it cannot be left out for an
    // old container.
    case 1:
        return {QStringLiteral("ALTER TABLE iNodes add column thumbnail BLOB")};
    case 2:
        return {QStringLiteral("CREATE INDEX IF NOT EXISTS FilesDirsIdIndex ON Files (dirsId)"),
                QStringLiteral("CREATE INDEX IF NOT EXISTS DirsParentDirIdIndex ON Dirs (parentDirId)")};
    // Inode 7 with a picture may get row 1 in thumbnails_from_inodes; that id becomes the
    // thumbnail's id, with a count of 1, and is then looked up by inode to set thumbnailId. An
    // inode without a picture gets NULL. The new indexes end in _2 because the renamed old table
    // still holds the plain names, and IF NOT EXISTS would then create nothing.
    case 3:
        // Thumbnails leave the iNodes for a shared, counted table; Files is
        // rebuilt so that its foreign key names the new iNodes.
        return {
            QStringLiteral("ALTER TABLE iNodes RENAME TO old_inodes;"),
            QStringLiteral("ALTER TABLE Files RENAME TO old_files;"),
            QString::fromLatin1(kCreateThumbnails),
            QString::fromLatin1(kCreateINodes),
            QString::fromLatin1(kCreateFiles),
            QString::fromLatin1(kCreateXAttr),
            QStringLiteral("INSERT INTO iNodes SELECT id, refCount,startChain, NULL FROM old_inodes;"),
            QStringLiteral("CREATE TABLE thumbnails_from_inodes (  Id  INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,  "
                           "iNode_id  INTEGER,  thumbnail BLOB);"),
            QStringLiteral("INSERT INTO thumbnails_from_inodes SELECT null, id, thumbnail FROM old_inodes WHERE "
                           "old_inodes.thumbnail is not null;"),
            QStringLiteral("INSERT INTO thumbnails SELECT id, thumbnail, 1 FROM thumbnails_from_inodes;"),
            QStringLiteral("UPDATE iNodes SET  thumbnailId = (SELECT thumbnails_from_inodes.Id FROM "
                           "thumbnails_from_inodes WHERE thumbnails_from_inodes.iNode_id = iNodes.id);"),
            QStringLiteral("INSERT INTO Files SELECT * FROM old_files;"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS xAttrINodesIdIndex ON xAttr (iNodeId)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS iNodesThumbnailIdIndex ON iNodes (thumbnailId)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS FilesDirsIdIndex_2 ON Files (dirsId)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS FilesINodesIndex_2 ON Files (iNode)"),
            QStringLiteral("DELETE FROM old_inodes;"),
            QStringLiteral("DELETE FROM old_files;"),
            QStringLiteral("DELETE FROM thumbnails_from_inodes;"),
            QStringLiteral("DROP TABLE IF EXISTS old_inodes;"),
            QStringLiteral("DROP TABLE old_files;"),
            QStringLiteral("DROP TABLE thumbnails_from_inodes;"),
            QStringLiteral("DROP INDEX IF EXISTS FilesINodeIndex;"),
            QStringLiteral("DROP INDEX IF EXISTS FilesDirsIdIndex;"),
        };
    case 4:
        return {QStringLiteral("CREATE INDEX IF NOT EXISTS FileChainsINodeIndex ON fileChains (iNode)")};
    // An unknown number gives an empty list, which a caller cannot tell from a step without work.
    default:
        return {};
    }
}

}  // namespace CoreApi::ContainerSchema
