#include "repositories/fileinfo.h"

FileInfo::FileInfo(qint64 id)
    : ILoadableObject(id)
{
}

FileInfo::~FileInfo() = default;

void FileInfo::setName(const QString& name)
{
    checkWritingThread();
    name_ = name;
}

void FileInfo::setThumbnailUrl(const QUrl& url)
{
    checkWritingThread();
    thumbnailUrl_ = url;
}

void FileInfo::setSuffix(const QString& suffix)
{
    checkWritingThread();
    suffix_ = suffix;
}

void FileInfo::setLastModified(const QDateTime& time)
{
    checkWritingThread();
    lastModified_ = time;
}

void FileInfo::setSize(qint64 size)
{
    checkWritingThread();
    size_ = size;
}

void FileInfo::setType(const QString& type)
{
    checkWritingThread();
    type_ = type;
}

void FileInfo::setInitiatorId(qint64 id)
{
    checkWritingThread();
    initiatorId_ = id;
}

void FileInfo::setMessageId(qint64 id)
{
    checkWritingThread();
    messageId_ = id;
}
