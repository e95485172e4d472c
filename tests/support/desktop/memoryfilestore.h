/*
 * Keeps file contents, thumbnails, source ids and types in maps keyed by cleaned path, and hands
 * out file handles that work directly on those maps. After install(), each opened path yields a
 * new, still closed handle with its own mode and position; reads and writes through it reach the
 * shared maps under one mutex. Reads and writes first pass the gate, then record the requested
 * size, and only then check that the handle is open in the right mode. The test prepares and
 * inspects the same maps through the public methods.
 */
#pragma once

// The container's files in memory, behind the fake files manager: install()
// answers its openFile, fileExist, removeFile and setThumbnail from the store.
// Safe from any thread (the transfer workers call it from the pool). A test
// can watch the chunk sizes, make writes fail, and hold a transfer between
// its chunks through the gate.

#include "core/cryptocontainer/filegeneratedinterface.h"
#include "support/desktop/fakemanagers.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class MemoryFileStore
{
public:
    void install(FakeCoreManagers::FakeFilesManager& files)
    {
        // The callbacks capture this and each handle keeps a reference to the store, so the store
        // must outlive both. Opening here checks nothing; a missing file is reported by the
        // handle's open().
        files.onOpenFile = [this](const QString& path) -> std::shared_ptr<CoreApi::FileGeneratedInterface> {
            return std::make_shared<File>(*this, QDir::cleanPath(path));
        };
        files.onFileExist = [this](const QString& path) { return contains(path); };
        files.onRemoveFile = [this](const QString& path) {
            std::lock_guard<std::mutex> lock(mutex_);
            // True only if the file was there. Its thumbnail, source id and type stay recorded.
            return files_.remove(QDir::cleanPath(path)) > 0;
        };
        files.onSetThumbnail = [this](const QString& path, const QByteArray& bytes) {
            std::lock_guard<std::mutex> lock(mutex_);
            thumbnails_.insert(QDir::cleanPath(path), bytes);
            return true;
        };
    }

    // Replaces existing content but records no type. Cleaning the path makes "a//b.txt" and
    // "a/./b.txt" the same key, "a/b.txt".
    void put(const QString& path, const QByteArray& content)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        files_.insert(QDir::cleanPath(path), content);
    }
    bool contains(const QString& path) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return files_.contains(QDir::cleanPath(path));
    }
    // A missing file gives the same empty array as an empty one; contains() tells them apart.
    QByteArray content(const QString& path) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return files_.value(QDir::cleanPath(path));
    }
    QByteArray thumbnail(const QString& path) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return thumbnails_.value(QDir::cleanPath(path));
    }
    qint64 sourceId(const QString& path) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return sourceIds_.value(QDir::cleanPath(path));
    }
    QString fileType(const QString& path) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return fileTypes_.value(QDir::cleanPath(path));
    }
    // Sorted by path, since QMap keeps its keys in order.
    QStringList paths() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return files_.keys();
    }
    int largestRead() const { return largestRead_.load(); }
    int largestWrite() const { return largestWrite_.load(); }
    // Writes that still succeed; negative: all.
    void setWritesLeft(int writes) { writesLeft_ = writes; }
    // Runs (on the transfer's thread) before each read and write.
    void setGate(std::function<void()> gate)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        gate_ = std::move(gate);
    }

private:
    class File : public CoreApi::FileGeneratedInterface
    {
    public:
        File(MemoryFileStore& store, QString path)
            : store_(store)
            , path_(std::move(path))
        {
        }

        // Busy concerns this handle only; two handles may have the same path open. Opening for
        // writing empties an existing file and records the type at that moment, so setFileType()
        // has to come before it.
        CoreApi::FileOpStatus open(CoreApi::FileOpenMode mode) override
        {
            std::lock_guard<std::mutex> lock(store_.mutex_);
            if (open_)
                return CoreApi::FileOpStatus::Busy;
            if (mode == CoreApi::FileOpenMode::Read && !store_.files_.contains(path_))
                return CoreApi::FileOpStatus::NotFound;
            if (mode == CoreApi::FileOpenMode::Write) {
                store_.files_.insert(path_, QByteArray());
                // The container records the type as the file is made.
                store_.fileTypes_.insert(path_, type_.isEmpty() ? QStringLiteral("application/octet-stream") : type_);
            }
            open_ = true;
            mode_ = mode;
            position_ = 0;
            return CoreApi::FileOpStatus::Ok;
        }
        CoreApi::FileOpStatus openWithUniqueName() override
        {
            {
                // The inner scope releases the mutex before open() locks it again; std::mutex is
                // not recursive, so holding it across the call would deadlock.
                std::lock_guard<std::mutex> lock(store_.mutex_);
                while (store_.files_.contains(path_))
                    path_ = nextName(path_);
            }
            return open(CoreApi::FileOpenMode::Write);
        }
        CoreApi::FileOpStatus close() override
        {
            open_ = false;
            return CoreApi::FileOpStatus::Ok;
        }
        CoreApi::FileOpStatus seek(qint64 position) override
        {
            position_ = position;
            return CoreApi::FileOpStatus::Ok;
        }
        CoreApi::FileInt64Result pos() override { return {0, position_}; }
        bool atEnd() override { return !open_ || position_ >= store_.content(path_).size(); }
        CoreApi::FileInt64Result size() override
        {
            if (!open_)
                return {int(CoreApi::FileOpStatus::NotOpen), 0};
            return {0, store_.content(path_).size()};
        }
        CoreApi::FileByteArrayResult read(int maxSize) override
        {
            store_.passGate();
            // Records the size asked for, not the bytes returned, and counts calls that are then
            // refused.
            store_.largestRead_ = std::max(store_.largestRead_.load(), maxSize);
            if (!open_ || mode_ != CoreApi::FileOpenMode::Read)
                return {int(CoreApi::FileOpStatus::NotOpen), QByteArray()};
            // mid() shortens the last part and returns nothing past the end: a 10-byte file read
            // with maxSize 4 gives 4, 4, 2 and then 0 bytes. content() takes the mutex itself, so
            // it must not be held here.
            const QByteArray part = store_.content(path_).mid(int(position_), maxSize);
            position_ += part.size();
            return {0, part};
        }
        CoreApi::FileOpStatus write(const QByteArray& data) override
        {
            store_.passGate();
            store_.largestWrite_ = std::max(store_.largestWrite_.load(), data.size());
            if (!open_ || mode_ != CoreApi::FileOpenMode::Write)
                return CoreApi::FileOpStatus::NotOpen;
            std::lock_guard<std::mutex> lock(store_.mutex_);
            // With setWritesLeft(2) two writes succeed and the third fails without storing
            // anything. A negative count is never decremented, so it sets no limit.
            if (store_.writesLeft_ == 0)
                return CoreApi::FileOpStatus::Failed;
            if (store_.writesLeft_ > 0)
                --store_.writesLeft_;
            store_.files_[path_].append(data);
            position_ += data.size();
            return CoreApi::FileOpStatus::Ok;
        }
        QString filePath() override { return path_; }
        QString fileType() override { return type_; }
        void setFileType(const QString& fileType) override { type_ = fileType; }
        void setSourceId(qint64 sourceId) override
        {
            std::lock_guard<std::mutex> lock(store_.mutex_);
            store_.sourceIds_.insert(path_, sourceId);
        }
        bool isOpen() override { return open_; }
        CoreApi::FileOpenMode openMode() override { return mode_; }

    private:
        // The container's renumbering: a number in parentheses at the end of
        // the base name goes up by one, else "(1)" is appended.
        static QString nextName(const QString& path)
        {
            // Only the last suffix is split off: "a/photo.jpg" becomes "a/photo(1).jpg", then
            // "a/photo(2).jpg", while "a/x.tar.gz" becomes "a/x.tar(1).gz".
            const QFileInfo info(path);
            QString base = info.completeBaseName();
            const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
            static const QRegularExpression numbered(QStringLiteral("^(.*)\\((\\d+)\\)$"));
            const QRegularExpressionMatch match = numbered.match(base);
            if (match.hasMatch())
                base = match.captured(1) + QStringLiteral("(%1)").arg(match.captured(2).toInt() + 1);
            else
                base += QStringLiteral("(1)");
            return info.path() + QLatin1Char('/') + base + suffix;
        }

        MemoryFileStore& store_;
        QString path_;
        bool open_ = false;
        CoreApi::FileOpenMode mode_ = CoreApi::FileOpenMode::Read;
        qint64 position_ = 0;
        QString type_;
    };

    // Copies the gate under the mutex but runs it unlocked, so a gate that blocks one transfer
    // leaves the store usable, and the gate itself may call the store's methods.
    void passGate()
    {
        std::function<void()> gate;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            gate = gate_;
        }
        if (gate)
            gate();
    }

    // Not recursive: code holding it must not call content(), contains() or passGate(), which lock
    // it themselves.
    mutable std::mutex mutex_;
    QMap<QString, QByteArray> files_;
    QMap<QString, QByteArray> thumbnails_;
    QMap<QString, qint64> sourceIds_;
    QMap<QString, QString> fileTypes_;
    std::function<void()> gate_;
    int writesLeft_ = -1;
    std::atomic<int> largestRead_{0};
    std::atomic<int> largestWrite_{0};
};
