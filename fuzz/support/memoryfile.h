#pragma once

#include "core/cryptocontainer/filegeneratedinterface.h"

// A file held in memory, read as the container's files are read.
class MemoryFile : public CoreApi::FileGeneratedInterface
{
public:
    explicit MemoryFile(const QByteArray& content)
        : content_(content)
    {
    }

    CoreApi::FileOpStatus open(CoreApi::FileOpenMode mode) override
    {
        open_ = true;
        mode_ = mode;
        position_ = 0;
        if (mode == CoreApi::FileOpenMode::Write)
            content_.clear();
        return CoreApi::FileOpStatus::Ok;
    }
    CoreApi::FileOpStatus openWithUniqueName() override { return open(CoreApi::FileOpenMode::Write); }
    CoreApi::FileOpStatus close() override
    {
        open_ = false;
        return CoreApi::FileOpStatus::Ok;
    }
    CoreApi::FileOpStatus seek(qint64 position) override
    {
        if (!open_)
            return CoreApi::FileOpStatus::NotOpen;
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
        if (atEnd())
            return {int(CoreApi::FileOpStatus::EndOfFile), QByteArray()};
        const QByteArray part = content_.mid(int(position_), maxSize);
        position_ += part.size();
        return {0, part};
    }
    CoreApi::FileOpStatus write(const QByteArray& data) override
    {
        if (!open_ || mode_ != CoreApi::FileOpenMode::Write)
            return CoreApi::FileOpStatus::NotOpen;
        content_.append(data);
        position_ = content_.size();
        return CoreApi::FileOpStatus::Ok;
    }
    QString filePath() override { return QStringLiteral("/memory"); }
    QString fileType() override { return fileType_; }
    void setFileType(const QString& fileType) override { fileType_ = fileType; }
    void setSourceId(qint64) override {}
    bool isOpen() override { return open_; }
    CoreApi::FileOpenMode openMode() override { return mode_; }

    const QByteArray& content() const { return content_; }

private:
    QByteArray content_;
    qint64 position_ = 0;
    bool open_ = false;
    CoreApi::FileOpenMode mode_ = CoreApi::FileOpenMode::Read;
    QString fileType_;
};
