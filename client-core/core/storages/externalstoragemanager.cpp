#include "externalstoragemanager.h"

#include "core/storages/storagelog.h"
#include "core/components/postfunc.h"
#include "core/cryptocontainer/zorvek/qsqlitedriver.h"
#include "core/utils/privatefiles.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>

ExternalStorageManager::ExternalStorageManager(const std::shared_ptr<QThread>& thread, const QString& path)
    : CoreComponent(true), path_(path)
{
    const bool exists = QSqlDatabase::contains(path_);
    if (!exists) {
        auto* driver = new zorvek::QSQLiteDriver(nullptr);
        // Change notifications of the connection arrive on the thread that
        // uses it.
        if (thread)
            driver->moveToThread(thread.get());
        database_ = QSqlDatabase::addDatabase(driver, path_);
    }
    if (thread)
        moveToThread(thread.get());
    if (exists) {
        // Qt hands out a named connection only on the thread its driver lives
        // on: the one an earlier manager of the path moved it to, or, for a
        // manager without a thread, the one that built it.
        postFuncAndWait(this, [this]() { database_ = QSqlDatabase::database(path_, false); });
        if (!database_.isValid())
            database_ = QSqlDatabase::database(path_, false);
    }
}

ExternalStorageManager::~ExternalStorageManager() = default;

bool ExternalStorageManager::doInitialize()
{
    const QString directory = QFileInfo(path_).absolutePath();
    QDir dir(directory);
    if (!dir.exists())
        CoreApi::makePrivateDirectory(directory);
    if (!dir.exists()) {
        qCDebug(lcStorage) << objectName() << "doInitialize"
                           << "unable to create directory" << directory;
        return false;
    }
    database_.setDatabaseName(path_);
    if (!database_.open()) {
        qCCritical(lcStorage) << objectName() << "doInitialize"
                              << "unable to open database" << path_;
        return false;
    }
    // Before its journal exists: SQLite gives that the database's permissions.
    CoreApi::makePrivateFile(path_);
    return CoreComponent::doInitialize();
}

void ExternalStorageManager::doDeinitialize()
{
    if (database_.isOpen())
        database_.close();
    CoreComponent::doDeinitialize();
}
