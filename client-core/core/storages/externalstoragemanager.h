#pragma once

#include "core/components/corecomponent.h"

#include <QSqlDatabase>
#include <QString>

#include <memory>

class QThread;

// Owns the connection to the profile's unencrypted database, the one the
// storages that must work before any container is open keep their tables in.
// The connection is named by the file path, so every manager of one file
// shares it.
class ExternalStorageManager : public CoreComponent
{
    Q_OBJECT

public:
    ExternalStorageManager(const std::shared_ptr<QThread>& thread, const QString& path);
    ~ExternalStorageManager() override;

    // Valid from construction on; open only after a successful initialisation.
    const QSqlDatabase& database() const { return database_; }

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private:
    QString path_;
    QSqlDatabase database_;
};
