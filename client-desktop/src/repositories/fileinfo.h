#pragma once

#include "repositories/iloadableobject.h"

#include <QDateTime>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

// The desktop's entity of one container file; the core's record of it is
// CoreApi::FileInfo. GUI thread only.
class FileInfo : public ILoadableObject
{
    Q_GADGET
public:
    explicit FileInfo(qint64 id);
    ~FileInfo() override;

    QString name() const { return name_; }
    void setName(const QString& name);
    QUrl thumbnailUrl() const { return thumbnailUrl_; }
    void setThumbnailUrl(const QUrl& url);
    QString suffix() const { return suffix_; }
    void setSuffix(const QString& suffix);
    QDateTime lastModified() const { return lastModified_; }
    void setLastModified(const QDateTime& time);
    qint64 size() const { return size_; }
    void setSize(qint64 size);
    // The container's MIME type of the file, passed on unchanged.
    QString type() const { return type_; }
    void setType(const QString& type);
    // The contact who sent the file.
    qint64 initiatorId() const { return initiatorId_; }
    void setInitiatorId(qint64 id);
    // The message that carried the file.
    qint64 messageId() const { return messageId_; }
    void setMessageId(qint64 id);

private:
    qint64 size_ = 0;
    qint64 initiatorId_ = 0;
    qint64 messageId_ = 0;
    QString name_;
    QUrl thumbnailUrl_;
    QString suffix_;
    QDateTime lastModified_;
    QString type_;
};

Q_DECLARE_METATYPE(QSharedPointer<FileInfo>)
