#pragma once

#include "core/components/corecomponent.h"

#include <QString>

namespace CoreApi {

// The file system kept inside the container database, as its callers see it.
class FileSystemInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

    virtual bool isOpen() = 0;

signals:
    void callbackFileSystemChanged(QString path);
    void callbackFileAdded(QString dir, QString fileName);
    void callbackFileRemoved(QString dir, QString fileName);
    void callbackFileChanged(QString dir, QString fileName);
    void callbackDirectoryAdded(QString dir, QString newDirName);
    void callbackDirectoryRemoved(QString dir, QString dirName);
};

}  // namespace CoreApi
