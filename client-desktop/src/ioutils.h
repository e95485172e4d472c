#pragma once

#include "int64.h"

#include <QObject>
#include <QString>

// QML singleton: questions about local files given as URL strings, copying
// and deleting them, and file names every file system accepts. Stateless;
// runs on the caller's thread. Failures answer false, empty or 0 and log
// nothing.
class IoUtils : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE bool isFile(const QString& url) const;
    Q_INVOKABLE bool isFileReadable(const QString& url) const;
    // "qrc:..." asks the resource system for ":..."; any other string is
    // taken as a file path as it stands.
    Q_INVOKABLE bool isResourceExist(const QString& url) const;
    // Fails when the destination exists.
    Q_INVOKABLE bool copyFile(const QString& fileUrl, const QString& destinationUrl) const;
    Q_INVOKABLE bool deleteFile(const QString& url) const;
    Q_INVOKABLE QString getFileName(const QString& url) const;
    // 0 when the file is missing.
    Q_INVOKABLE Int64 getFileSize(const QString& url) const;
    // The part after the last "."; empty without one.
    Q_INVOKABLE QString getFileExtension(const QString& fileName) const;
    // Characters that some file system refuses become "%" and their hex code.
    Q_INVOKABLE QString escapeFileName(const QString& fileName) const;
};
