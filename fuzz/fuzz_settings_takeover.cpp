// The settings file of earlier builds taken over into the settings store:
// the input is the file.
#include "support/fuzzapplication.h"
#include "support/fuzzcontactsdatabase.h"

#include "core/cryptocontainer/zorvek/qsqlitedriver.h"
#include "core/storages/settings.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace {

QTemporaryDir* fuzzSettingsDir = nullptr;
std::unique_ptr<zorvek::settings::Settings> fuzzSettings;
QSqlDatabase fuzzSettingsDatabase;

QString fuzzSettingsPath() { return fuzzSettingsDir->filePath(QStringLiteral("settings.json")); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    startFuzzApplication(argc, argv);
    fuzzSettingsDir = new QTemporaryDir();
    fuzzSettingsDatabase = QSqlDatabase::addDatabase(new zorvek::QSQLiteDriver, QStringLiteral("fuzz-settings"));
    fuzzSettingsDatabase.setDatabaseName(QStringLiteral(":memory:"));
    if (!fuzzSettingsDir->isValid() || !fuzzSettingsDatabase.open())
        abort();
    QSqlQuery(fuzzSettingsDatabase)
        .exec(QStringLiteral(
            "CREATE TABLE storageMigrationVersionsTable(key TEXT NOT NULL PRIMARY KEY, value INTEGER NOT NULL)"));
    fuzzSettings = std::make_unique<zorvek::settings::Settings>(nullptr, fuzzSettingsPath(), fuzzSettingsDatabase);
    if (!fuzzSettings->initialize())
        abort();
    std::atexit([] {
        fuzzSettings.reset();
        fuzzSettingsDatabase = QSqlDatabase();
        closeFuzzDatabase(QStringLiteral("fuzz-settings"));
        delete fuzzSettingsDir;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile file(fuzzSettingsPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // Every input is the first start after an earlier build.
    QSqlQuery(fuzzSettingsDatabase).exec(QStringLiteral("DELETE FROM Settings"));
    fuzzSettings->migrateSettingFromJsonToDatabaseIfNeed();
    QVariant value;
    fuzzSettings->getVariant(QStringLiteral("timeout"), value);
    return 0;
}
