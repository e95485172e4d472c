/*
 * Creates files and folders and then narrows their permissions to the owner, logging a warning
 * when creation or the permission change fails.
 */
#include "core/utils/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/utils/utilslog.h"

namespace CoreApi {

bool makePrivateDirectory(const QString& path)
{
    if (!QDir().mkpath(path)) {
        qCWarning(lcUtils) << "makePrivateDirectory" << "unable to create" << path;
        return false;
    }
    // Set explicitly after mkpath, and for a folder that already existed too.
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        qCWarning(lcUtils) << "makePrivateDirectory" << "unable to close" << path;
        return false;
    }
    return true;
}

bool makePrivateFile(const QString& path)
{
    if (!QFileInfo::exists(path))
        return false;
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        qCWarning(lcUtils) << "makePrivateFile" << "unable to close" << path;
        return false;
    }
    return true;
}

bool createPrivateFile(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        // Append keeps WriteOnly from truncating, so a file that appears after the existence check
        // keeps its content. The handle closes with this block, before the permissions are set.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            qCWarning(lcUtils) << "createPrivateFile" << "unable to create" << path;
            return false;
        }
    }
    return makePrivateFile(path);
}

}  // namespace CoreApi
