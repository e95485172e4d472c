/*
 * Backs the file interface with a byte array, one position and an open flag. Opening picks the
 * mode and puts the position at 0; reads and writes need the matching mode and move the position
 * past the bytes they handled. Closing leaves the bytes in place, so a test can look at them
 * afterwards.
 */
#pragma once

#include "core/cryptocontainer/filegeneratedinterface.h"

#include <QByteArray>
#include <QString>

#include <algorithm>

// A container file held in memory with the container's stream semantics:
// writing replaces the bytes at the position and extends the file; reading
// gives at most what is left. Failures can be switched on for a test.
class MemoryContainerFile : public CoreApi::FileGeneratedInterface
{
public:
    explicit MemoryContainerFile(QByteArray content = QByteArray(), QString path = QStringLiteral("voice.ogg"))
        : content_(std::move(content))
        , path_(std::move(path))
    {
    }

    CoreApi::FileOpStatus open(CoreApi::FileOpenMode mode) override
    {
        // Refused opens return before the opens counter rises and before a Write open could clear
        // the bytes.
        if (openStatus != CoreApi::FileOpStatus::Ok)
            return openStatus;
        if (open_)
            return CoreApi::FileOpStatus::Busy;
        open_ = true;
        mode_ = mode;
        position_ = 0;
        ++opens;
        if (mode == CoreApi::FileOpenMode::Write)
            content_.clear();
        return CoreApi::FileOpStatus::Ok;
    }
    // Makes no new name: filePath() stays as constructed, and a successful call clears the old
    // bytes.
    CoreApi::FileOpStatus openWithUniqueName() override { return open(CoreApi::FileOpenMode::Write); }
    CoreApi::FileOpStatus close() override
    {
        if (!open_)
            return CoreApi::FileOpStatus::NotOpen;
        open_ = false;
        return CoreApi::FileOpStatus::Ok;
    }
    CoreApi::FileOpStatus seek(qint64 position) override
    {
        if (!open_)
            return CoreApi::FileOpStatus::NotOpen;
        // The end itself is a valid position, from which a write appends.
        if (position < 0 || position > content_.size())
            return CoreApi::FileOpStatus::Failed;
        position_ = position;
        return CoreApi::FileOpStatus::Ok;
    }
    CoreApi::FileInt64Result pos() override { return {0, position_}; }
    bool atEnd() override { return position_ >= content_.size(); }
    CoreApi::FileInt64Result size() override { return {0, content_.size()}; }
    CoreApi::FileByteArrayResult read(int maxSize) override
    {
        if (!open_ || mode_ != CoreApi::FileOpenMode::Read)
            return {int(CoreApi::FileOpStatus::NotOpen), QByteArray()};
        if (maxSize < 0)
            return {int(CoreApi::FileOpStatus::Failed), QByteArray()};
        // At the end even a read of 0 bytes gives EndOfFile rather than an empty success.
        if (atEnd())
            return {int(CoreApi::FileOpStatus::EndOfFile), QByteArray()};
        // With 10 bytes held, position 8 and maxSize 4, mid gives the last 2.
        const QByteArray part = content_.mid(int(position_), maxSize);
        position_ += part.size();
        bytesRead += part.size();
        return {0, part};
    }
    CoreApi::FileOpStatus write(const QByteArray& data) override
    {
        if (!open_ || mode_ != CoreApi::FileOpenMode::Write)
            return CoreApi::FileOpStatus::NotOpen;
        if (writesLeft == 0)
            return CoreApi::FileOpStatus::Failed;
        // A value of 2 allows two writes and fails the third; a negative one is left alone and so
        // never reaches 0.
        if (writesLeft > 0)
            --writesLeft;
        const int at = int(position_);
        // Only bytes that exist can be replaced; the rest extends the file. With 10 bytes held, 5
        // written at 8 replace 2 and leave 13, with the position at 13.
        const int overlap = std::min(data.size(), content_.size() - at);
        content_.replace(at, overlap, data);
        position_ += data.size();
        return CoreApi::FileOpStatus::Ok;
    }
    QString filePath() override { return path_; }
    QString fileType() override { return fileType_; }
    void setFileType(const QString& fileType) override { fileType_ = fileType; }
    void setSourceId(qint64) override {}
    bool isOpen() override { return open_; }
    CoreApi::FileOpenMode openMode() override { return mode_; }

    const QByteArray& content() const { return content_; }
    // Leaves the position alone; the next successful open puts it back to 0.
    void setContent(const QByteArray& content) { content_ = content; }

    // A status other than Ok makes open fail with it.
    CoreApi::FileOpStatus openStatus = CoreApi::FileOpStatus::Ok;
    // Writes that still succeed; negative: all.
    int writesLeft = -1;
    int opens = 0;
    qint64 bytesRead = 0;

private:
    QByteArray content_;
    QString path_;
    qint64 position_ = 0;
    bool open_ = false;
    CoreApi::FileOpenMode mode_ = CoreApi::FileOpenMode::Read;
    QString fileType_;
};
