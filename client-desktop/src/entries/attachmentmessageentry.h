#pragma once

#include "entries/messageentry.h"

#include <QFileInfo>
#include <QString>

// A message carrying a container file. Stand-in: the state the repositories
// and the chat service keep current, with the full class's operation names;
// the full class is still to come.
class AttachmentMessageEntry : public MessageEntry
{
public:
    explicit AttachmentMessageEntry(qint64 id, Type type = Attachment)
        : MessageEntry(id, type)
    {
    }

    // The attachment's path in the container.
    virtual QString filePath() { return filePath_; }
    qint64 fileSize() const { return fileSize_; }
    ContentState storedContentState() const { return contentState_; }
    double progress() const { return progress_; }

    // What the core tells of the file; an absent value gives its default.
    virtual void setAttachmentData(const AttachmentData& data)
    {
        setFilePath(data.filePath);
        fileSize_ = data.fileSize.code == CoreApi::APIResult::Ok ? data.fileSize.value : 0;
        setContentState(data.contentState);
        setProgressPercent(data.progress);
        thumbnail_ = data.thumbnail.code == CoreApi::APIResult::Ok ? data.thumbnail.value : QByteArray();
    }
    QByteArray thumbnailData() const override { return thumbnail_; }
    bool hasAttachment() const override { return true; }

    bool setFilePath(const CoreApi::StringResult& path)
    {
        const QString value = path.code == CoreApi::APIResult::Ok ? path.value : QString();
        if (value == filePath_)
            return false;
        filePath_ = value;
        fileName_ = QFileInfo(value).fileName();
        return true;
    }
    // The core's value mapped; true when the state changed.
    bool setContentState(const CoreApi::IntResult& state)
    {
        return updateContentState(state.code == CoreApi::APIResult::Ok ? contentStateFromCore(state.value)
                                                                      : ContentAbsent);
    }
    bool updateContentState(ContentState state)
    {
        if (state == contentState_)
            return false;
        contentState_ = state;
        onContentStateChanged();
        return true;
    }
    void setProgressPercent(const CoreApi::Int64Result& percent)
    {
        progress_ = percent.code == CoreApi::APIResult::Ok ? double(percent.value) / 100.0 : 0.0;
    }
    void setProgress(double progress) { progress_ = progress; }

    static ContentState contentStateFromCore(int core)
    {
        switch (core) {
        case 0: return ContentUploading;
        case 1: return ContentAvailableForDownload;
        case 2: return ContentDownloading;
        case 3: return ContentAvailable;
        case 5: return ContentCanceled;
        case 6: return ContentDownloadError;
        case 7: return ContentAvailableForUpload;
        default: return ContentAbsent;
        }
    }

protected:
    virtual void onContentStateChanged() {}

private:
    QString fileName_;
    QString filePath_;
    qint64 fileSize_ = 0;
    ContentState contentState_ = ContentAbsent;
    double progress_ = 0.0;
    QByteArray thumbnail_;
};
