#pragma once

#include "core/cryptocontainer/containercreationresult.h"
#include "core/cryptocontainer/filesysteminterface.h"
#include "core/cryptocontainer/opencontainerresult.h"

#include <QSqlDatabase>

namespace CoreApi {

// The encrypted container database: its life cycle and the connection it
// lends to the storages that keep their tables in it.
class CryptoContainerInterface : public FileSystemInterface
{
    Q_OBJECT

public:
    using FileSystemInterface::FileSystemInterface;

    virtual QSqlDatabase database() = 0;
    virtual bool changeContainerPassword(const QString& fileName, const QString& oldPassword,
                                         const QString& newPassword) = 0;

signals:
    void callbackCreateContainerResult(CoreApi::ContainerCreationResult result);
    void callbackOpenContainerResult(CoreApi::OpenContainerResult result);
    void callbackContainerCreationProgressChanged(int val);
    void callbackContainerRemoved();
};

}  // namespace CoreApi
