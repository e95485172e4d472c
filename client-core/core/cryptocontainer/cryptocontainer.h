#pragma once

#include "core/cryptocontainer/cryptocontainerinterface.h"

#include <QDateTime>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QSqlDatabase>
#include <QString>

#include <array>
#include <memory>

class QSqlQuery;
class QThread;

namespace CoreApi {

class StateDispatcher;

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

    // One directory as stored.
    struct DirEntry
    {
        QString path;
        QString name;
        qint64 id = 0;
        qint64 parentDirId = 0;
        QDateTime dateTimeCreate;
    };

    CryptoContainer(const std::shared_ptr<QThread>& thread, std::shared_ptr<StateDispatcher> stateDispatcher,
                    const QString& containerPath);
    ~CryptoContainer() override;

    bool changeContainerPassword(const QString& fileName, const QString& oldPassword,
                                 const QString& newPassword) override;
    bool isOpen() override;
    QSqlDatabase database() override;

    // Lookups and row operations the file objects build on.
    bool fileExistInternal(const QString& path, FileEntry& entry);
    bool getDirEntryInternal(const QString& path, DirEntry& entry);
    bool insertDirInternal(const DirEntry& entry);

public slots:
    void createContainer(const QString& fileName, const QString& password, qulonglong initialSize);
    void openContainer(const QString& fileName, const QString& password);
    void reuseOpenedContainer();
    void closeDB();
    bool isContainerExists();
    bool isContainerPasswordValid(const QString& fileName, const QString& password);
    bool createDirectory(const QString& dirPath);
    bool pathExist(const QString& dirPath);
    bool fileExist(const QString& filePath);

protected:
    void doDeinitialize() override;

private:
    // Every internal statement, prepared once on first use.
    enum StatementId {
        SelectDirByPath,
        SelectFile,
        InsertDir,
        StatementCount
    };

    static QString statementText(StatementId id);
    QSqlQuery& statement(StatementId id);
    static bool readFileEntry(QSqlQuery& query, FileEntry& entry);
    static bool readDirEntry(QSqlQuery& query, DirEntry& entry);
    bool checkOpen();

    QSqlDatabase createDatabaseConnection(bool forPasswordChange);
    QSqlDatabase createDatabaseConnectionHere(bool forPasswordChange);
    static QString makeCreateUri(const QString& fileName, const QString& password, qulonglong size);
    static QString makeChangePasswordUri(const QString& fileName, const QString& oldPassword,
                                         const QString& newPassword);
    // Derives the key from the file's key header; the file is only read.
    static bool checkPasswordReadOnly(const QString& fileName, const QString& password);

    void applyConnectionSettings();
    bool createTablesInternal(bool create);
    bool migrateIfNeeded();
    bool migrate(int previousVersion);

    struct CachedStatement
    {
        std::unique_ptr<QSqlQuery> query;
        bool prepared = false;
    };

    QMutex mutex_;
    QString containerPath_;
    QString password_;
    QSqlDatabase database_;
    QString connectionName_;
    QSet<QString> writeOpenedFiles_;
    QMap<QString, int> readOpenCounts_;
    std::shared_ptr<StateDispatcher> stateDispatcher_;
    std::array<CachedStatement, StatementCount> statementCache_;
};

}  // namespace CoreApi
