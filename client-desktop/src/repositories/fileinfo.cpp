/*
 * Setters of the file entity, each passing its field and the new value to writeField; a new entity
 * knows only its id, its numbers being 0 and its other fields empty until they are set.
 */
#include "repositories/fileinfo.h"

FileInfo::FileInfo(qint64 id)
    : ILoadableObject(id)
{
}

FileInfo::~FileInfo() = default;

void FileInfo::setName(const QString& name) { writeField(name_, name); }

void FileInfo::setThumbnailUrl(const QUrl& url) { writeField(thumbnailUrl_, url); }

void FileInfo::setSuffix(const QString& suffix) { writeField(suffix_, suffix); }

void FileInfo::setLastModified(const QDateTime& time) { writeField(lastModified_, time); }

void FileInfo::setSize(qint64 size) { writeField(size_, size); }

void FileInfo::setType(const QString& type) { writeField(type_, type); }

void FileInfo::setInitiatorId(qint64 id) { writeField(initiatorId_, id); }

void FileInfo::setMessageId(qint64 id) { writeField(messageId_, id); }
