#pragma once

#include "core/cryptocontainer/cryptocontainerinterface.h"
#include "core/cryptocontainer/filebytearrayresult.h"
#include "core/cryptocontainer/filegeneratedinterface.h"

#include <QDateTime>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

#include <array>
#include <atomic>
#include <memory>

class QSqlQuery;
class QThread;

namespace zorvek {
namespace sqlite {
class SqliteResultBase;
}  // namespace sqlite
}  // namespace zorvek

namespace CoreApi {

class ContainerFileStateInterface;

// The encrypted container database "container.bin": creates, opens, re-keys
// and closes it, lends its connection to the storages kept in it, and keeps a
// small file system inside it. Lives on one core thread; every slot and
// internal operation runs there.
class CryptoContainer : public CryptoContainerInterface, public std::enable_shared_from_this<CryptoContainer>
{
    Q_OBJECT

public:
    // One file name as stored.
    struct FileEntry
    {
        QString path;
        QString fileName;
        QString dirPath;
        QString fileType;
        qint64 fileSize = 0;
        QDateTime dateTimeCreate;
        qint64 id = 0;
        qint64 dirsId = 0;
        qint64 iNode = 0;
        int refCount = 0;
        bool hasThumbnail = false;
        QString initiator;
        qint64 messageId = 0;
    };

    // One block of a chain as the chain walk sees it, without its bytes.
    struct ChainLink
    {
        qint64 id = 0;
        qint64 length = 0;
        qint64 next = 0;
    };

    // One directory as stored.
    struct DirEntry
    {
        QString path;
        QString name;
        qint64 id = 0;
        qint64 parentDirId = 0;
        QDateTime dateTimeCreate;
    };

    CryptoContainer(const std::shared_ptr<QThread>& thread,
                    std::shared_ptr<ContainerFileStateInterface> stateDispatcher, const QString& containerPath);
    ~CryptoContainer() override;

    bool changeContainerPassword(const QString& fileName, const QString& oldPassword,
                                 const QString& newPassword) override;
    bool isOpen() override;
    QSqlDatabase database() override;
    // Changes whenever the connection is closed or replaced; safe on any
    // thread. What was read under one value is stale under another.
    quint64 connectionGeneration() const { return connectionGeneration_.load(std::memory_order_acquire); }

    std::unique_ptr<FileGeneratedInterface> openFile(const QString& path) override;
    FileInt64Result getFileSize(const QString& filePath) override;
    FileStringResult getFileType(const QString& filePath) override;
    bool incrementRefCountOfThumbnail(qlonglong thumbnailId) override;
    // Creates the directory and every missing ancestor.
    bool makePath(const QString& dirPath);

    // The open-file registry. Paths are compared cleaned and without regard
    // to ASCII case, as the database compares them.
    bool isFileOpened(const QString& path);
    bool isFileOpenedForWrite(const QString& path);
    // Open for reading or for writing: not to be removed, moved or written.
    bool isFileInUse(const QString& path);
    void markFileOpened(const QString& path);
    void markFileOpenedForWrite(const QString& path);
    void markFileClosed(const QString& path);
    // Whether any path is registered as open for writing.
    bool hasFilesOpenedForWrite();

    // Lookups and row operations the file objects build on.
    bool fileExistInternal(const QString& path, FileEntry& entry);
    bool getDirEntryInternal(const QString& path, DirEntry& entry);
    bool insertDirInternal(const DirEntry& entry);
    bool insertFileInternal(const FileEntry& entry);
    bool insertINodeInternal(qint64& id);
    bool inodeRefsCountIncInternal(qint64 iNode);
    bool inodeRefsCountDecInternal(qint64 iNode);
    bool removeFileRowInternal(qint64 fileId);
    bool removeFileInternal(const QString& path);
    bool removeDirectoryInternal(const DirEntry& dir, bool force);
    bool makeHardLinkInternal(const QString& source, const QString& target);
    bool updateDirPathInternal(const DirEntry& source, const DirEntry& target);
    QString getExtAttributeInternal(qint64 iNode, const QString& attribute);
    bool setExtAttributeInternal(qint64 iNode, const QString& attribute, const QString& value);

    // What a file object opening a path for reading needs, from one
    // statement: the file's size, type, iNode and first block id, and, when
    // the content is at most blockBytes long, that block's bytes and link.
    struct ReadTarget
    {
        qint64 fileSize = 0;
        QString fileType;
        qint64 iNode = 0;
        qint64 startChain = 0;
        bool hasFirstBlock = false;
        QByteArray firstBlock;
        qint64 firstBlockNext = 0;
    };
    // False when the path names no file (or the statement failed). The
    // read it ran in stays open for the next look-ups, as a chain reader's
    // does.
    bool lookUpReadTargetInternal(const QString& path, int blockBytes, ReadTarget& target);
    // What a file object opening a path for writing checks, from one
    // statement: whether the path is a directory, the directory it goes in,
    // and whether a file of that name is already there.
    struct WriteTarget
    {
        bool isDirectory = false;
        bool parentFound = false;
        DirEntry parent;
        bool fileExists = false;
        // The path's last segment and the parent's path.
        QString name;
        QString parentPath;
    };
    // False when the statement failed.
    bool lookUpWriteTargetInternal(const QString& path, WriteTarget& target);

    // Content blocks of an iNode, linked in file order.
    qint64 getStartChainInternal(qint64 iNode);
    bool updateStartChainInternal(qint64 iNode, qint64 blockId);
    bool insertFileChainInternal(qint64 iNode, const QByteArray& data, qint64& blockId);
    bool updateFileChainInternal(const QByteArray& data, qint64 blockId);
    bool updateNextChainInternal(qint64 nextBlockId, qint64 blockId);
    // A block stored at a chosen id with its link already in place, so that
    // a block written with its successor never has to be rewritten to be
    // linked. The id must be free: nextFileChainIdInternal and the ids after
    // it are, until someone else inserts a block.
    bool insertLinkedFileChainInternal(qint64 blockId, qint64 iNode, const QByteArray& data, qint64 nextBlockId);
    // The id the next inserted block gets, as the database would choose it
    // (above every id ever used); 0 on a database error.
    qint64 nextFileChainIdInternal();
    // Status 0 with the block at the cursor, which moves on to the next one;
    // status 7 when there is no such block. A reader that names itself
    // reads its blocks in one read of the database, held from block to
    // block until it ends it, anything of any connection may write, or this
    // thread returns to its events; the block read that completes a run of
    // blocks, or ends 10 ms or more after the run began, ends it too.
    FileByteArrayResult readFileChainInternal(qint64& cursor, const void* reader = nullptr);
    void endChainRead(const void* reader);
    // The bytes of block `id` read from its pages into `data`; false when
    // the block cannot be read this way.
    bool readChainBytes(qint64 id, QByteArray& data, const void* reader);
    bool chainReadCanBeHeld() const;
    void postChainReadEnd();
    bool seekFileChainInternal(qint64 offset, qint64& cursor, qint64& blockId, QByteArray& data);
    // Ids, lengths and next ids of at most maxBlocks blocks in chain order
    // from startBlockId, in one query (it still reads the rows whole: the
    // link lies behind the bytes); the walk ends early at a block that does
    // not exist. False on a database error.
    bool readChainLinksInternal(qint64 startBlockId, qint64 maxBlocks, QVector<ChainLink>& links);
    // Ids of at most maxBlocks blocks of the iNode in ascending order, from
    // the iNode index alone. A file's blocks are only ever appended to its
    // chain, so this is its chain order; each block's own link says so when
    // the block is read.
    bool readINodeBlockIdsInternal(qint64 iNode, qint64 maxBlocks, QVector<qint64>& ids);
    bool updateFileSizeInternal(qint64 iNode, qint64 size);

    // Thumbnails, shared between iNodes and reference-counted.
    qint64 createNewThumbnailAndReturnIdInternal(const QByteArray& thumbnail);
    bool decrementRefCountOfThumbnailAndDeleteIfNeed(qint64 thumbnailId);
    bool updateRefCountOfThumbnail(qint64 thumbnailId, int refCount);
    bool setExistingThumbnailInternal(qint64 iNode, qint64 thumbnailId);
    bool setThumbnailInternal(qint64 iNode, const QByteArray& thumbnail);
    qint64 getThumbnailIdInternal(qint64 iNode);
    QByteArray getThumbnailByINodeInternal(qint64 iNode);

public slots:
    void createContainer(const QString& fileName, const QString& password, qulonglong initialSize);
    void openContainer(const QString& fileName, const QString& password);
    void reuseOpenedContainer();
    void closeDB();
    bool isContainerExists();
    bool isContainerPasswordValid(const QString& fileName, const QString& password);
    FileInfo getFileInfo(const QString& filePath) override;
    QList<FileInfo> getFileInfos(const QString& dirPath, bool showHidden) override;
    QList<FileInfo> getFileInfos(const QString& dirPath);
    bool createDirectory(const QString& dirPath) override;
    bool removeDirectory(const QString& dirPath, bool force) override;
    bool removeDirectory(const QString& dirPath);
    bool removeFile(const QString& filePath) override;
    bool pathExist(const QString& dirPath) override;
    bool fileExist(const QString& filePath) override;
    bool makeHardLink(const QString& sourceFileName, const QString& targetFileName) override;
    bool moveFile(const QString& sourceFile, const QString& targetFile) override;
    bool moveDirectory(const QString& sourcePath, const QString& targetPath) override;
    bool setThumbnail(const QString& filePath, const QByteArray& thumbnail) override;
    QByteArray getThumbnail(const QString& filePath) override;
    qlonglong getThumbnailId(const QString& filePath) override;
    bool setThumbnailForFileWithExistingThumbnailId(const QString& filePath, qlonglong thumbnailId) override;
    qlonglong createNewThumbnailAndReturnId(const QByteArray& thumbnail) override;
    QList<FileInfo> getFileInfosV2(const QString& dirPath) override;
    FileStringResult getExtAttributes(const QString& filePath, const QString& attribute) override;
    bool setExtAttributes(const QString& filePath, const QString& attribute, const QString& value) override;

protected:
    void doDeinitialize() override;

private:
    // Every internal statement, prepared once on first use.
    enum StatementId {
        SelectDirByPath,
        SelectFile,
        ListFiles,
        ListDirs,
        ListFilesV2,
        InsertDir,
        InsertFile,
        InsertINode,
        IncINodeRefs,
        SelectINodeRefs,
        DecINodeRefs,
        DeleteINodeChains,
        DeleteINode,
        DeleteFileRow,
        DeleteDir,
        UpdateDirPath,
        UpdateSubdirPaths,
        SelectXAttr,
        SetXAttr,
        InsertThumbnail,
        IncThumbnailRefs,
        SetThumbnailRefs,
        SelectThumbnailRefs,
        DeleteThumbnail,
        SetINodeThumbnail,
        SelectINodeThumbnailForSet,
        ClearINodeThumbnail,
        SelectThumbnailByINode,
        SelectINodeThumbnail,
        SelectStartChain,
        UpdateStartChain,
        InsertChain,
        InsertLinkedChain,
        NextChainId,
        UpdateChainData,
        UpdateNextChain,
        ReadChain,
        SeekChain,
        ReadChainLinks,
        ReadINodeBlockIds,
        UpdateFileSize,
        LookUpReadTarget,
        LookUpWriteTarget,
        ReadChainNext,
        StatementCount
    };

    static QString statementText(StatementId id);
    QSqlQuery& statement(StatementId id);
    // Runs a statement of the cache, got through statement() first, with
    // these values for its placeholders in order; straight through the connection's driver, which takes them as
    // they are, rather than through Qt's record of bound values.
    bool execStatement(StatementId id, const QVector<QVariant>& values);
    // Binds the values in placeholder order, runs and finishes a cached
    // statement; the error text and the new row id on request.
    bool runStatement(StatementId id, const QVector<QVariant>& values, QString* error = nullptr,
                      qint64* insertId = nullptr);
    // The first column of the first row, invalid without a row; whether the
    // statement ran, and its error text, on request.
    QVariant selectValue(StatementId id, const QVector<QVariant>& values, bool* ran = nullptr,
                         QString* error = nullptr);
    static bool readFileEntry(QSqlQuery& query, FileEntry& entry);
    static bool readDirEntry(QSqlQuery& query, DirEntry& entry);
    // A stored creation time (SQLite's local datetime() text) as local time.
    static QDateTime readStoredDateTime(const QVariant& value);
    static FileInfo fileInfoOf(const FileEntry& entry);
    static FileInfo dirInfoOf(const DirEntry& entry);
    static QString registryKey(const QString& path);
    bool checkOpen();
    // A transaction of its own unless one is already running on the
    // connection; endTransaction commits or rolls back only what it began.
    bool beginTransaction();
    bool endTransaction(bool began, bool ok);

    QSqlDatabase createDatabaseConnection(bool forPasswordChange);
    QSqlDatabase createDatabaseConnectionHere(bool forPasswordChange);
    static QString makeCreateUri(const QString& fileName, const QString& password, qulonglong size);
    static QString makeChangePasswordUri(const QString& fileName, const QString& oldPassword,
                                         const QString& newPassword);
    // Derives the key from the file's key header; the file is only read.
    static bool checkPasswordReadOnly(const QString& fileName, const QString& password);

    // Opens what containerPath_ and password_ name.
    OpenContainerResult openCurrentContainer();
    void applyConnectionSettings();
    bool createTablesInternal(bool create);
    bool migrateIfNeeded();
    bool migrate(int previousVersion);

    struct CachedStatement
    {
        std::unique_ptr<QSqlQuery> query;
        // The query's result when the container's driver made it: values
        // are passed to it straight.
        zorvek::sqlite::SqliteResultBase* result = nullptr;
        bool prepared = false;
    };

    QMutex mutex_;
    QString containerPath_;
    QString password_;
    QSqlDatabase database_;
    std::atomic<quint64> connectionGeneration_{0};
    // An end of the chain read is waiting for this thread's events.
    std::atomic<bool> chainReadEndPosted_{false};
    QString connectionName_;
    QSet<QString> writeOpenedFiles_;
    QMap<QString, int> readOpenCounts_;
    std::shared_ptr<ContainerFileStateInterface> stateDispatcher_;
    std::array<CachedStatement, StatementCount> statementCache_;
};

}  // namespace CoreApi
