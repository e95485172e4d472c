/*
 * Creates, opens, re-keys and closes an encrypted SQLite file and supplies the SQL for the file
 * tree inside it. Path and password reach the encrypting layer as URI parameters, set on a
 * connection before it opens; the connection is made on the object's own thread, whoever asks.
 * Creating and opening answer by signal, and both keep path and password in members that reopening
 * and the password check read later. Statements are found by id, prepared once and kept, and take
 * their values by position.
 */
#include "core/cryptocontainer/cryptocontainer.h"

#include "core/components/blockingcall.h"
#include "core/cryptocontainer/containerschema.h"
#include "core/cryptocontainer/cryptocontainerlog.h"
#include "core/cryptocontainer/securefs/sfscontext.h"
#include "core/cryptocontainer/securefs/sfskeyheader.h"
#include "core/cryptocontainer/securefs/sfsmemfile.h"
#include "core/cryptocontainer/sqlite/sqliteresultbase.h"
#include "core/cryptocontainer/qsqlitedriver.h"
#include "core/storages/abstractlocalstorage.h"
#include "core/utils/dcheckmessage.h"
#include "core/utils/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QThread>
#include <QUrl>

#include <openssl/crypto.h>
#include <openssl/rand.h>

Q_LOGGING_CATEGORY(lcCryptoContainer, "c.files.cr")

namespace CoreApi {

namespace {

constexpr int kConnectionStartTimeoutMs = 30000;
// 50 MiB (50 * 1024 * 1024), handed to the encrypting layer as sfs_stepsize.
constexpr qulonglong kGrowthStepSize = 52428800;
constexpr int kSqliteCorrupt = 11;  // the encrypting layer's answer to a wrong password
// SQLite's code for a full database or disk; creation reports it as NotEnoughtSpace.
constexpr int kSqliteFull = 13;

// The two option lists differ in the create flag alone. The URI flag is needed in both, since
// without it SQLite would take the whole "file:" text as a plain file name.
const char* const kCreateOptions = "QSQLITE_OPEN_URI;QSQLITE_OPEN_READWRITE;QSQLITE_OPEN_CREATE";
const char* const kOpenOptions = "QSQLITE_OPEN_URI;QSQLITE_OPEN_READWRITE";

// Qt keeps connections in one list for the whole process, so two containers under one name would
// share a connection. Seventeen random bytes give 34 hex digits, of which 32 are kept; a failing
// generator gives an empty name.
QString randomConnectionName()
{
    unsigned char bytes[17];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex().toUpper().left(32));
}

// Percent-encodes every component, so that neither the path nor a password
// can add or change a URI parameter; SQLite decodes them again.
QString encodedPath(const QString& fileName)
{
    const QString absolute = QDir::fromNativeSeparators(QFileInfo(fileName).absoluteFilePath());
    QStringList parts;
    const QStringList components = absolute.split(QLatin1Char('/'));
    for (const QString& component : components)
        parts.append(QString::fromLatin1(QUrl::toPercentEncoding(component)));
    QString path = parts.join(QLatin1Char('/'));
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return path;
}

QString encoded(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

// A file a failed creation may overwrite: none, or the empty one a failed
// creation leaves behind.
bool holdsData(const QString& fileName)
{
    const QFileInfo info(fileName);
    // Anything that exists but is not a regular file, such as a directory, counts as holding data,
    // so creation refuses it.
    return info.exists() && (!info.isFile() || info.size() > 0);
}

}  // namespace

CryptoContainer::CryptoContainer(const std::shared_ptr<QThread>& thread,
                                 std::shared_ptr<ContainerFileStateInterface> stateDispatcher,
                                 const QString& containerPath)
    : CryptoContainerInterface(true)
    , containerPath_(containerPath)
    , connectionName_(randomConnectionName())
    , stateDispatcher_(std::move(stateDispatcher))
{
    // The move has to come before the connection is made: createDatabaseConnection() compares the
    // caller with thread() and would otherwise create it on the constructing thread. From another
    // thread the constructor waits for that work, so the given thread must be running.
    if (thread)
        moveToThread(thread.get());
    database_ = createDatabaseConnection(false);
    qCDebug(lcCryptoContainer) << objectName() << "CryptoContainer";
    // Queued signals can carry these types between threads only once they are registered under the
    // names used in the signals.
    qRegisterMetaType<ContainerCreationResult>("CoreApi::ContainerCreationResult");
    qRegisterMetaType<OpenContainerResult>("CoreApi::OpenContainerResult");
    qRegisterMetaType<FileInfo>("CoreApi::FileInfo");
    qRegisterMetaType<QList<FileInfo>>("QList<CoreApi::FileInfo>");
}

CryptoContainer::~CryptoContainer()
{
    qCDebug(lcCryptoContainer) << objectName() << "~CryptoContainer";
    if (database_.isOpen())
        database_.close();
    database_ = QSqlDatabase();
    for (CachedStatement& entry : statementCache_)
        entry.query.reset();
    stateDispatcher_.reset();
}

void CryptoContainer::doDeinitialize()
{
    closeDB();
    CryptoContainerInterface::doDeinitialize();
}

QSqlDatabase CryptoContainer::database() { return database_; }

bool CryptoContainer::isOpen() { return database_.isOpen(); }

bool CryptoContainer::isContainerExists() { return QFileInfo::exists(containerPath_); }

// The order of the placeholders is part of each text: values are bound by position, so moving a
// placeholder means changing the value lists of its callers too.
QString CryptoContainer::statementText(StatementId id)
{
    switch (id) {
    // The columns come in the order of the table's definition: id, path, parentDirId,
    // dateTimeCreate. The path matches in any ASCII case, through the column's collation.
    case SelectDirByPath:
        return QStringLiteral("select * from Dirs where path = :path");
    // The two attributes are fetched by subselects, so a file without them still gives its row,
    // with NULL in those columns.
    case SelectFile:
        return QStringLiteral(
            "SELECT Files.id, Files.fileName, Files.fileSize, Files.fileType, Files.dateTimeCreate, Files.iNode, "
            "Files.dirsId, iNodes.refCount, iNodes.thumbnailId,  (SELECT Value from xAttr where xAttr.iNodeId=  "
            "Files.iNode and xAttr.Attribute = 'sourceID' ) initiator, (SELECT Value from xAttr where "
            "xAttr.iNodeId=  Files.iNode and xAttr.Attribute = 'messageID' ) messageId  FROM Files  INNER JOIN "
            "iNodes ON Files.iNode = iNodes.id  WHERE Files.dirsId = :dirsId AND Files.fileName = :fileName ");
    case ListFiles:
        return QStringLiteral(
            "select Files.id, Files.fileName, Files.fileSize, Files.fileType,Files.dateTimeCreate, Files.iNode, "
            "Files.dirsId, iNodes.refCount, iNodes.thumbnailid from Files INNER JOIN iNodes ON Files.iNode = "
            "iNodes.id where dirsId = :dirId");
    case ListDirs:
        return QStringLiteral("select * from Dirs where parentDirId = :dirId");
    case ListFilesV2:
        return QStringLiteral(
            "SELECT Files.id, Files.fileName, Files.fileSize, Files.fileType, Files.dateTimeCreate,    Files.iNode, "
            "Files.dirsId, iNodes.refCount, iNodes.thumbnailId,\t(SELECT Value from xAttr where xAttr.iNodeId=  "
            "Files.iNode and xAttr.Attribute = 'sourceID' ) initiator,\t(SELECT Value from xAttr where "
            "xAttr.iNodeId=  Files.iNode and xAttr.Attribute = 'messageID' ) messageId FROM Files  INNER JOIN "
            "iNodes ON Files.iNode = iNodes.id  WHERE dirsId = ?");
    case InsertDir:
        return QStringLiteral("insert into Dirs(path,parentDirId) values(:path,:parentId)");
    case InsertFile:
        return QStringLiteral(
            "insert into Files(fileName,dirsId,inode,fileSize,fileType) values(:name,:dirId,:inode,:size,:type)");
    // The table's defaults apply: one reference, start of chain 0 and no thumbnail. The first
    // Files row of a new inode therefore needs no increment.
    case InsertINode:
        return QStringLiteral("insert into iNodes DEFAULT VALUES");
    case IncINodeRefs:
        return QStringLiteral("UPDATE iNodes SET refCount=refCount+1 WHERE id = ?");
    case SelectINodeRefs:
        return QStringLiteral("SELECT refCount FROM Inodes where id = :id");
    case DecINodeRefs:
        return QStringLiteral("update Inodes set refCount=refCount-1 where id = :id");
    // No cascade reaches fileChains, so this has to accompany the deletion of an inode, or its
    // blocks would stay in the database.
    case DeleteINodeChains:
        return QStringLiteral("DELETE FROM fileChains where inode = :inode");
    case DeleteINode:
        return QStringLiteral("delete from Inodes where id = :id");
    case DeleteFileRow:
        return QStringLiteral("DELETE FROM Files WHERE id = :id");
    // The cascade takes the directory's Files rows but not their inodes, whose counts stay as they
    // were. Subdirectories stay as well.
    case DeleteDir:
        return QStringLiteral("delete from Dirs where id = :id");
    case UpdateDirPath:
        return QStringLiteral("update Dirs set path = :path, parentDirId = :parentDirId where id = :id");
    // The old prefix is bound three times, once for each position. With "/a/" and "/b/", the row
    // "/a/c" keeps its text from character 4 and becomes "/b/c". Without the closing slash, "/a"
    // would also match "/ab".
    case UpdateSubdirPaths:
        // Exactly the leading old prefix is replaced, matched in any ASCII
        // case as the paths themselves are; no pattern characters.
        return QStringLiteral(
            "update Dirs set path = :newPrefix || substr(path, length(:oldPrefix1) + 1) "
            "where substr(path, 1, length(:oldPrefix2)) = :oldPrefix3 COLLATE NOCASE");
    case SelectXAttr:
        return QStringLiteral("SELECT value FROM xAttr WHERE iNodeId = :id AND Attribute = :attribute");
    // Replacing works through the unique pair of inode and attribute: a second value for the same
    // pair removes the old row instead of adding another.
    case SetXAttr:
        return QStringLiteral(
            "INSERT OR REPLACE INTO xAttr(iNodeId, Attribute, Value) VALUES(:iNodeId, :attribute, :value)");
    case InsertThumbnail:
        return QStringLiteral("INSERT INTO thumbnails (thumbnail, refCount) VALUES(:thumbnail,1)");
    case IncThumbnailRefs:
        return QStringLiteral("UPDATE thumbnails set refCount = refCount + 1 where id = ?");
    case SetThumbnailRefs:
        return QStringLiteral("UPDATE thumbnails SET refCount=:refCount WHERE id = :thumbnailId");
    case SelectThumbnailRefs:
        return QStringLiteral("SELECT refCount from thumbnails WHERE id = ?");
    case DeleteThumbnail:
        return QStringLiteral("DELETE FROM thumbnails WHERE thumbnailId = ?");
    case SetINodeThumbnail:
        return QStringLiteral("UPDATE iNodes SET thumbnailId = :thumbnailId  WHERE id = :id");
    case SelectINodeThumbnailForSet:
        return QStringLiteral("SELECT thumbnailId from iNodes WHERE id = ?");
    // This detaches the inode before its thumbnail goes; otherwise the cascade from thumbnails
    // would delete the inode too.
    case ClearINodeThumbnail:
        return QStringLiteral("UPDATE iNodes SET thumbnailId = NULL WHERE id = :iNodeId");
    case SelectThumbnailByINode:
        return QStringLiteral(
            "SELECT thumbnails.thumbnail FROM iNodes LEFT OUTER JOIN thumbnails ON iNodes.thumbnailid  = "
            "thumbnails.id WHERE iNodes.id = :id");
    case SelectINodeThumbnail:
        return QStringLiteral("SELECT thumbnailId FROM iNodes WHERE id = ?");
    case SelectStartChain:
        return QStringLiteral("select startChain from iNodes where id = :inode");
    case UpdateStartChain:
        return QStringLiteral("UPDATE iNodes SET startChain = :start WHERE id = :inode");
    // nextChain keeps its default here, so the new block ends the chain until UpdateNextChain
    // links it on.
    case InsertChain:
        return QStringLiteral("insert into fileChains(iNode,chainData) values (:inode,:data)");
    case InsertLinkedChain:
        return QStringLiteral("insert into fileChains(id,iNode,chainData,nextChain) values (:id,:inode,:data,:next)");
    // AUTOINCREMENT never hands out an id again, so the sequence counts as well as the rows: with
    // a sequence of 7 and a highest row of 5 the answer is 8. Before the first block both parts
    // are NULL, and max() over a NULL is NULL, hence the zeros; the answer is then 1.
    case NextChainId:
        return QStringLiteral("select max(coalesce((select seq from sqlite_sequence where name = 'fileChains'), 0), "
                              "coalesce((select max(id) from fileChains), 0)) + 1");
    case UpdateChainData:
        return QStringLiteral("update fileChains set chainData = :data where id = :id");
    case UpdateNextChain:
        return QStringLiteral("update fileChains set nextChain = :next where id = :id");
    // The text is shared but the ids are not: each has its own cached query, so running one does
    // not reset the other's result.
    case ReadChain:
    case SeekChain:
        return QStringLiteral("select chainData, nextChain from fileChains where id = :id");
    case ReadChainNext:
        return QStringLiteral("select nextChain from fileChains where id = :id");
    case ReadChainLinks:
        // The count bounds the walk on a cycle. nextChain lies behind the
        // block's bytes in each row, so the walk costs a read of them all.
        return QStringLiteral(
            "with recursive walk(id, length, next, n) as ("
            "select id, length(chainData), nextChain, 1 from fileChains where id = :start "
            "union all select c.id, length(c.chainData), c.nextChain, walk.n + 1 from fileChains c "
            "join walk on c.id = walk.next where walk.n < :maxBlocks) "
            "select id, length, next from walk order by n");
    // Order by id is the order in which ids were given, not proof of the chain; the links have to
    // confirm it. The limit bounds the list when an inode has more blocks than expected.
    case ReadINodeBlockIds:
        return QStringLiteral("select id from fileChains where iNode = :inode order by id limit :maxBlocks");
    // The row is chosen by inode, so each name that shares the inode gets the new size.
    case UpdateFileSize:
        return QStringLiteral("update Files set fileSize = :size where inode = :inode");
    // The left join keeps the file's row when its size is outside 1 to the first value. An empty
    // file (0), an unfinished one (-1) and one above the limit all answer with NULL block columns,
    // without reading block data. The values are limit, directory path, file name.
    case LookUpReadTarget:
        // The directory and file look-ups and the first block in one: each
        // statement of its own takes and releases the database's lock.
        return QStringLiteral(
            "select Files.fileSize, Files.fileType, Files.iNode, iNodes.startChain, fileChains.id, "
            "fileChains.chainData, fileChains.nextChain from Dirs "
            "inner join Files on Files.dirsId = Dirs.id inner join iNodes on Files.iNode = iNodes.id "
            "left join fileChains on fileChains.id = iNodes.startChain and Files.fileSize between 1 and ? "
            "where Dirs.path = ? and Files.fileName = ?");
    // The one-row select on the left makes this answer with a row even when the parent is missing;
    // the parent columns are then NULL and the second flag is 0. The values are the path tested as
    // a directory, the file name and the parent's path.
    case LookUpWriteTarget:
        return QStringLiteral(
            "select exists(select 1 from Dirs where path = ?), parent.id, parent.path, parent.parentDirId, "
            "parent.dateTimeCreate, exists(select 1 from Files where Files.dirsId = parent.id and Files.fileName = ?) "
            "from (select 1) left join Dirs parent on parent.path = ?");
    case StatementCount:
        break;
    }
    return {};
}

// The reference is to the cached query itself: using the same id again replaces the result a
// caller is still reading.
QSqlQuery& CryptoContainer::statement(StatementId id)
{
    CachedStatement& entry = statementCache_[id];
    if (!entry.query) {
        entry.query = std::make_unique<QSqlQuery>(database_);
        // Rows are only ever read in order; a scrollable result would set up
        // and clear a cache of rows on every execution.
        entry.query->setForwardOnly(true);
    }
    // A statement that could not be prepared (the connection was closed) is
    // tried again on its next use.
    if (!entry.prepared) {
        entry.prepared = entry.query->prepare(statementText(id));
        // Qt hands out its queries' results as constant only; the query is
        // this container's own and is changed by executing it in any case.
        // Preparing may give the query a new result.
        entry.result =
            dynamic_cast<zorvek::sqlite::SqliteResultBase*>(const_cast<QSqlResult*>(entry.query->result()));
    }
    return *entry.query;
}

// statement() must have run for this id before, because the cached query is used here without a
// check that it exists.
bool CryptoContainer::execStatement(StatementId id, const QVector<QVariant>& values)
{
    const CachedStatement& entry = statementCache_[id];
    // The container's own result type takes the whole value list in one call; binding through
    // QSqlQuery is the way for other drivers.
    if (entry.result)
        return entry.result->execWith(values);
    QSqlQuery& query = *entry.query;
    // A query without the container's driver (no connection) fails as Qt's own.
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    return query.exec();
}

// The insert id is written only on success and the error text only on failure, so the caller's
// variables otherwise keep what they held.
bool CryptoContainer::runStatement(StatementId id, const QVector<QVariant>& values, QString* error, qint64* insertId)
{
    QSqlQuery& query = statement(id);
    const bool ran = execStatement(id, values);
    if (ran && insertId)
        *insertId = query.lastInsertId().toLongLong();
    if (!ran && error)
        *error = query.lastError().text();
    // A statement without result columns ran to its end and was reset in its
    // execution: there is nothing to finish.
    if (query.isSelect())
        query.finish();
    return ran;
}

// Gives the first column of the first row. A missing row, a stored NULL and a failed statement all
// give a null value; `ran` tells the failure from the other two.
QVariant CryptoContainer::selectValue(StatementId id, const QVector<QVariant>& values, bool* ran, QString* error)
{
    QSqlQuery& query = statement(id);
    const bool executed = execStatement(id, values);
    QVariant value;
    if (executed && query.next())
        value = query.value(0);
    if (ran)
        *ran = executed;
    if (!executed && error)
        *error = query.lastError().text();
    // The value has been taken by now. Left unfinished, the statement would stay on its row and
    // keep the database's read lock.
    query.finish();
    return value;
}

bool CryptoContainer::checkOpen()
{
    const bool open = isOpen();
    DCHECK(open) << "Container not opened";
    return open;
}

QSqlDatabase CryptoContainer::createDatabaseConnection(bool forPasswordChange)
{
    // On the container's own thread the work is called directly, since waiting there for a queued
    // call would be waiting for itself.
    if (QThread::currentThread() == thread())
        return createDatabaseConnectionHere(forPasswordChange);
    // A connection belongs to the thread that creates it.
    QSqlDatabase result;
    // If this call does not deliver, the result stays a default QSqlDatabase, which is invalid and
    // does not open.
    invokeBlockedQueuedConnectionWithoutDeadlock(
        this, [this, forPasswordChange] { return createDatabaseConnectionHere(forPasswordChange); }, &result,
        kConnectionStartTimeoutMs);
    return result;
}

QSqlDatabase CryptoContainer::createDatabaseConnectionHere(bool forPasswordChange)
{
    // The suffix gives re-keying a second connection, so the container's own one can stay open
    // meanwhile.
    const QString name = connectionName_ + (forPasswordChange ? QStringLiteral("changepass") : QString());
    // Reopening takes the same connection again. The `false` stops Qt from opening it at once,
    // which would use the name and options of the last time.
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name, false);
    auto* driver = new QSQLiteDriver(nullptr);
    connect(driver, &QSQLiteDriver::callbackContainerCreationProgressChanged, this,
            &CryptoContainerInterface::callbackContainerCreationProgressChanged);
    // Qt's connection takes ownership of the driver, so it is not deleted here.
    return QSqlDatabase::addDatabase(driver, name);
}

QString CryptoContainer::makeCreateUri(const QString& fileName, const QString& password, qulonglong size)
{
    // The four values go in with one arg() call, which replaces in a single pass. Chained calls
    // would scan the encoded path again and take the "%20" of a blank for a placeholder.
    return QStringLiteral("file://") + QStringLiteral("/")
           + QStringLiteral("%1?sfs_pass=%2&sfs_size=%3&sfs_checksums=1&sfs_stepsize=%4")
                 .arg(encodedPath(fileName), encoded(password), QString::number(size),
                      QString::number(kGrowthStepSize));
}

QString CryptoContainer::makeChangePasswordUri(const QString& fileName, const QString& oldPassword,
                                               const QString& newPassword)
{
    return QStringLiteral("file://") + QStringLiteral("/")
           + QStringLiteral("%1?sfs_pass=%2&sfs_newpass=%3&sfs_checksums=1")
                 .arg(encodedPath(fileName), encoded(oldPassword), encoded(newPassword));
}

void CryptoContainer::createContainer(const QString& fileName, const QString& password, qulonglong initialSize)
{
    // Opening an existing container with create parameters would resize it;
    // it is refused before anything touches the file.
    const bool existedBefore = QFileInfo::exists(fileName);
    if (holdsData(fileName)) {
        qCWarning(lcCryptoContainer) << objectName() << "createContainer: a file already exists at" << fileName;
        emit callbackCreateContainerResult(ContainerCreationResult::UnknownError);
        return;
    }

    const QString previousPath = containerPath_;
    const QString previousPassword = password_;
    containerPath_ = fileName;
    password_ = password;
    // The count goes up before the connection changes, here and at each other open or close of the
    // container, so a number remembered earlier no longer matches.
    connectionGeneration_.fetch_add(1, std::memory_order_acq_rel);
    database_ = createDatabaseConnection(false);
    // Name and options are read when the connection opens, so both have to be set before open().
    database_.setDatabaseName(makeCreateUri(fileName, password, initialSize));
    database_.setConnectOptions(QString::fromLatin1(kCreateOptions));

    ContainerCreationResult result = ContainerCreationResult::UnknownError;
    if (database_.open()) {
        DCHECK(database_.isOpen()) << "Must be opened";
        // Before its journal exists: SQLite gives that the file's permissions.
        makePrivateFile(fileName);
        applyConnectionSettings();
        result = createTablesInternal(true) ? ContainerCreationResult::Ok : ContainerCreationResult::UnknownError;
    } else {
        const QSqlError error = database_.lastError();
        qCWarning(lcCryptoContainer) << objectName() << "createContainer:" << error.nativeErrorCode() << error.text();
        // An error code that is not a number converts to 0 and so ends as UnknownError.
        result = error.nativeErrorCode().toInt() == kSqliteFull ? ContainerCreationResult::NotEnoughtSpace
                                                                : ContainerCreationResult::UnknownError;
        // What the failed creation left behind is no container, and its
        // password must not pass the password check.
        if (!existedBefore && !holdsData(fileName))
            QFile::remove(fileName);
        containerPath_ = previousPath;
        password_ = previousPassword;
    }
    emit callbackCreateContainerResult(result);
}

void CryptoContainer::openContainer(const QString& fileName, const QString& password)
{
    if (fileName.isEmpty() || password.isEmpty()) {
        emit callbackOpenContainerResult(OpenContainerResult::UnknownError);
        return;
    }
    const QString previousPath = containerPath_;
    const QString previousPassword = password_;
    // openCurrentContainer() takes path and password from the members, so they are set for the
    // attempt and put back if it fails. The signal comes last, when the members have settled.
    containerPath_ = fileName;
    password_ = password;
    const OpenContainerResult result = openCurrentContainer();
    // A password that did not open the file must not pass the password check.
    if (!isOpen()) {
        containerPath_ = previousPath;
        password_ = previousPassword;
    }
    emit callbackOpenContainerResult(result);
}

// Opens again with the path and password already held; on failure they are kept, unlike in
// openContainer().
void CryptoContainer::reuseOpenedContainer() { emit callbackOpenContainerResult(openCurrentContainer()); }

OpenContainerResult CryptoContainer::openCurrentContainer()
{
    // Opening is never a way to create: the driver would make an empty file.
    if (!holdsData(containerPath_)) {
        qCDebug(lcCryptoContainer) << objectName() << "reuseOpenedContainer: no container at" << containerPath_;
        return OpenContainerResult::UnknownError;
    }
    connectionGeneration_.fetch_add(1, std::memory_order_acq_rel);
    database_ = createDatabaseConnection(false);
    // This is the creating URI with size 0. The options below leave out the create flag.
    database_.setDatabaseName(makeCreateUri(containerPath_, password_, 0));
    database_.setConnectOptions(QString::fromLatin1(kOpenOptions));

    OpenContainerResult result = OpenContainerResult::UnknownError;
    if (database_.open()) {
        makePrivateFile(containerPath_);
        applyConnectionSettings();
        if (createTablesInternal(false)) {
            result = OpenContainerResult::Ok;
        } else {
            // openContainer() judges by isOpen() whether to put the old path and password back, so
            // a file whose tables failed must not stay open.
            database_.close();
        }
    } else {
        const QSqlError error = database_.lastError();
        qCDebug(lcCryptoContainer) << objectName() << error.nativeErrorCode() << error.text();
        // The code cannot tell a wrong password from damage that SQLite reports with the same
        // number, so such a file answers WrongPass too.
        if (error.nativeErrorCode().toInt() == kSqliteCorrupt)
            result = OpenContainerResult::WrongPass;
    }
    return result;
}

void CryptoContainer::applyConnectionSettings()
{
    // SQLite here is built without these defaults; the cascades of the
    // schema depend on them.
    QSqlQuery query(database_);
    // The setting belongs to the connection and is not stored in the file, so it is made after
    // each open. SQLite ignores it inside a transaction, so it comes before the work on the
    // tables.
    query.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    // Temporary tables and indexes stay in memory instead of going to temporary files.
    query.exec(QStringLiteral("PRAGMA temp_store=MEMORY"));
}

void CryptoContainer::closeDB()
{
    // Texts still waiting in a group commit are kept, not rolled back.
    AbstractLocalStorage::commitGroupOf(database_);
    connectionGeneration_.fetch_add(1, std::memory_order_acq_rel);
    if (database_.isOpen())
        database_.close();
}

// Opening with sfs_newpass is what re-keys the file, so the answer is simply whether that open
// succeeded.
bool CryptoContainer::changeContainerPassword(const QString& fileName, const QString& oldPassword,
                                              const QString& newPassword)
{
    // The layer ignores an empty new password: the open would succeed without
    // re-keying. Re-keying also never creates a file.
    if (oldPassword.isEmpty() || newPassword.isEmpty() || !holdsData(fileName))
        return false;

    if (isOpen()) {
        // The container stays open on its first connection. On success the members take the new
        // password, which the next opening and the password check then use.
        QSqlDatabase second = createDatabaseConnection(true);
        second.setDatabaseName(makeChangePasswordUri(fileName, oldPassword, newPassword));
        second.setConnectOptions(QString::fromLatin1(kCreateOptions));
        const bool changed = second.open();
        if (changed) {
            containerPath_ = fileName;
            password_ = newPassword;
        }
        second.close();
        return changed;
    }

    // With the container closed, its own connection does the work and is closed again, so the
    // container ends as closed as it was.
    database_.setDatabaseName(makeChangePasswordUri(fileName, oldPassword, newPassword));
    database_.setConnectOptions(QString::fromLatin1(kCreateOptions));
    const bool changed = database_.open();
    database_.close();
    return changed;
}

bool CryptoContainer::isContainerPasswordValid(const QString& fileName, const QString& password)
{
    // While a password is held, the comparison is with that one and no file is read. Otherwise the
    // key header has to be tried, which costs a key derivation.
    if (!password_.isEmpty())
        return password_ == password;
    return checkPasswordReadOnly(fileName, password);
}

bool CryptoContainer::checkPasswordReadOnly(const QString& fileName, const QString& password)
{
    if (password.isEmpty())
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() < kSfsMinimumFileSize)
        return false;
    // Reading starts at the beginning of the file, not at the header, so that the header keeps its
    // offset in the copy, where it is looked for at the same place. A short read fails below.
    const QByteArray head = file.read(kSfsKeyHeaderOffset + kSfsKeyHeaderSize);
    if (head.size() != kSfsKeyHeaderOffset + kSfsKeyHeaderSize)
        return false;

    // The header is checked in a memory copy, so the file is never written.
    SfsMemFile memory{};
    // SQLite file objects begin with the sqlite3_file part, which is what makes this cast work.
    // pMethods is set by the open that follows, so nothing may be called through it earlier.
    auto* copy = reinterpret_cast<sqlite3_file*>(&memory);
    sfsOpenMemFile(copy);
    bool valid = copy->pMethods->xWrite(copy, head.constData(), head.size(), 0) == SQLITE_OK;
    if (valid) {
        const QByteArray utf8 = password.toUtf8();
        unsigned char keyMaterial[kSfsKeyMaterialSize];
        // The length counts UTF-8 bytes, not characters: "é" is one character but two bytes.
        valid = sfsReadKeyHeader(copy, utf8.constData(), utf8.size(), SfsArgonCosts(), keyMaterial) == SQLITE_OK;
        // The derived key is wiped whether or not the header matched. A plain memset on a buffer
        // about to go out of use could be dropped by the compiler.
        OPENSSL_cleanse(keyMaterial, sizeof keyMaterial);
    }
    // Reached on success and failure alike, so the memory copy is closed either way.
    copy->pMethods->xClose(copy);
    return valid;
}

}  // namespace CoreApi
