#pragma once

#include "models/messageentry.h"

#include <QUrl>

// A message carrying a container file: the state of its content, the
// transfer progress, its path in the container and a small thumbnail.
class AttachmentMessageEntry : public MessageEntry
{
public:
    explicit AttachmentMessageEntry(qint64 id, Type type = Attachment);
    ~AttachmentMessageEntry() override;

    // Thumbnails above this size are not kept.
    static constexpr int kMaxThumbnailBytes = 8192;

    void setGhostData(const GhostDataType& ghost) override;
    QString displayDescription(int flags) const override;
    // The file name, loading the entry first.
    QString text() const override;
    QVariantMap content() const override;
    QByteArray thumbnailData() const override;
    bool hasAttachment() const override;
    // Tests the stored state, whatever a subclass reports.
    bool isForwardable() const override;

    // Loads on demand.
    virtual ContentState contentState();
    virtual void setAttachmentData(const AttachmentData& data);

    // Each answers whether anything changed; an error counts as an empty path
    // or ContentAbsent.
    bool setFilePath(const CoreApi::StringResult& path);
    bool setContentState(const CoreApi::MessageContentStateResult& state);
    bool updateContentState(ContentState state);
    void setProgressPercent(const CoreApi::Int64Result& percent);
    void setProgress(double progress) { progress_ = progress; }

    // The getters load on demand.
    virtual QString filePath();
    qint64 fileSize();
    double progress();
    QUrl thumbnailUrl();
    // The name to show: the last element of the path, fit for display.
    const QString& fileName() const { return fileName_; }
    ContentState storedContentState() const { return contentState_; }

    static ContentState contentStateFromCore(bool present, int coreState);
    // The last path element without separators, control characters or
    // leading dots: a sender's file name is shown, never used as a path.
    static QString displayFileName(const QString& path);

protected:
    virtual void onContentStateChanged();
    // The content maps of the family share these five keys.
    QVariantMap attachmentContent() const;
    const QString& storedFilePath() const { return filePath_; }

private:
    void storeFilePath(const QString& path);
    bool storeContentState(ContentState state);

    QString fileName_;
    QString filePath_;
    qint64 fileSize_ = 0;
    ContentState contentState_ = ContentAbsent;
    double progress_ = 0;
    QUrl thumbnailUrl_;
    QByteArray thumbnail_;
};
