/*
 * Directories, files and thumbnails sit in separate containers under one mutex, and are looked up
 * by paths passed through QDir::cleanPath. A test fills them with the set-up methods, lets the
 * code under test call the interface, then reads calls and callThreads. Moves, hard links and
 * directory removals are noted and answered with true, but the stored state stays as it was. The
 * mutex is not recursive: methods already holding it use noteCall, the others use record, which
 * takes it itself.
 */
#pragma once

// The container's file system held in memory, recording every call with its
// paths and thread, for tests of the layers above the container. Signals are
// raised by the test (emit fileSystem.callbackFileAdded(...)). Header-only:
// only the tests that link the storages use it.

#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/cryptocontainer/filesysteminterface.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <mutex>

class FakeFileSystem : public CoreApi::FileSystemInterface
{
public:
    FakeFileSystem()
        : FileSystemInterface(false)
    {
        // The root exists from the start, so pathExist("/") is true before any set-up.
        directories_.insert(QStringLiteral("/"));
    }

    // Set-up, not recorded.
    void addDirectory(const QString& path)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Cleaning makes spellings equal: "/a//b/" is stored as "/a/b", and pathExist cleans its
        // argument the same way.
        directories_.insert(QDir::cleanPath(path));
    }
    CoreApi::FileInfo addFile(const QString& dir, const QString& name, qint64 size, const QString& type = {},
                              const QDateTime& created = {})
    {
        std::lock_guard<std::mutex> lock(mutex_);
        CoreApi::FileInfo info;
        // The first file gets 101 as both id and iNode, the next 102. A removed file's number is
        // not given out again.
        info.id = nextId_++;
        info.iNode = info.id;
        info.refCount = 1;
        info.name = name;
        info.fileType = type;
        info.fileSize = size;
        info.dateTimeCreate = created;
        // The directory is not added to directories_, so a test that needs pathExist to be true
        // must also call addDirectory. Duplicates are not checked either; of two files with one
        // path, indexOf finds the older.
        files_.append(Entry{QDir::cleanPath(dir), info});
        return info;
    }
    // Takes a file away without a call or a signal.
    void dropFile(const QString& dir, const QString& name)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const int index = indexOf(QDir::cleanPath(dir + QLatin1Char('/') + name));
        // A file that is not there is ignored, as indexOf gave -1.
        if (index >= 0)
            files_.removeAt(index);
    }
    void setThumbnailOf(const QString& path, const QByteArray& thumbnail)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The path need not belong to a stored file, and a second thumbnail for it replaces the
        // first.
        thumbnails_.insert(QDir::cleanPath(path), thumbnail);
    }

    // Every call as "<operation> <path>[ <second path>]", in order.
    QStringList calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // Entry i is the thread that made entry i of calls(), since noteCall appends to both lists
    // under one lock. Compare them once the calls have stopped, because each list is copied under
    // its own lock.
    QList<QThread*> callThreads() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return callThreads_;
    }
    void clearCalls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
        callThreads_.clear();
    }

    std::unique_ptr<CoreApi::FileGeneratedInterface> openFile(const QString& path) override
    {
        record("openFile", path);
        // Entries hold no file contents, so there is nothing to open and the caller gets null.
        return nullptr;
    }
    CoreApi::FileInfo getFileInfo(const QString& filePath) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        noteCall("getFileInfo", filePath);
        const int index = indexOf(QDir::cleanPath(filePath));
        return index < 0 ? CoreApi::FileInfo() : files_.at(index).info;
    }
    QList<CoreApi::FileInfo> getFileInfos(const QString& dirPath, bool showHidden) override
    {
        // record releases the mutex before filesOf takes it again; holding it across both would
        // deadlock. showHidden changes just the recorded text, not the list returned.
        record("getFileInfos", dirPath, showHidden ? QStringLiteral("hidden") : QString());
        return filesOf(dirPath);
    }
    QList<CoreApi::FileInfo> getFileInfosV2(const QString& dirPath) override
    {
        record("getFileInfosV2", dirPath);
        return filesOf(dirPath);
    }
    bool createDirectory(const QString& dirPath) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        noteCall("createDirectory", dirPath);
        // Parents are not added: after creating "/a/b", pathExist("/a") is still false unless it
        // was added too. Creating an existing directory also succeeds.
        directories_.insert(QDir::cleanPath(dirPath));
        return true;
    }
    bool pathExist(const QString& dirPath) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        noteCall("pathExist", dirPath);
        // Looks at directories alone, so the path of a stored file gives false here.
        return directories_.contains(QDir::cleanPath(dirPath));
    }
    bool removeDirectory(const QString& dirPath, bool force) override
    {
        return record("removeDirectory", dirPath, force ? QStringLiteral("force") : QString());
    }
    bool removeFile(const QString& filePath) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        noteCall("removeFile", filePath);
        const int index = indexOf(QDir::cleanPath(filePath));
        if (index < 0)
            return false;
        // A thumbnail stored for the path stays in thumbnails_ and is still returned by
        // getThumbnail.
        files_.removeAt(index);
        return true;
    }
    bool fileExist(const QString& filePath) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        noteCall("fileExist", filePath);
        return indexOf(QDir::cleanPath(filePath)) >= 0;
    }
    bool makeHardLink(const QString& sourceFileName, const QString& targetFileName) override
    {
        return record("makeHardLink", sourceFileName, targetFileName);
    }
    bool isOpen() override { return true; }
    bool moveFile(const QString& sourceFile, const QString& targetFile) override
    {
        return record("moveFile", sourceFile, targetFile);
    }
    bool moveDirectory(const QString& sourcePath, const QString& targetPath) override
    {
        return record("moveDirectory", sourcePath, targetPath);
    }
    CoreApi::FileInt64Result getFileSize(const QString& filePath) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        noteCall("getFileSize", filePath);
        const int index = indexOf(QDir::cleanPath(filePath));
        // The first value is the error, 1 for an unknown file and 0 for a found one; the size
        // follows it.
        return index < 0 ? CoreApi::FileInt64Result{1, 0} : CoreApi::FileInt64Result{0, files_.at(index).info.fileSize};
    }
    CoreApi::FileStringResult getFileType(const QString& filePath) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        noteCall("getFileType", filePath);
        const int index = indexOf(QDir::cleanPath(filePath));
        return index < 0 ? CoreApi::FileStringResult{1, QString()}
                         : CoreApi::FileStringResult{0, files_.at(index).info.fileType};
    }
    bool setThumbnail(const QString& filePath, const QByteArray& thumbnail) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        noteCall("setThumbnail", filePath);
        thumbnails_.insert(QDir::cleanPath(filePath), thumbnail);
        return true;
    }
    QByteArray getThumbnail(const QString& filePath) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        noteCall("getThumbnail", filePath);
        // A path without a thumbnail gives an empty array.
        return thumbnails_.value(QDir::cleanPath(filePath));
    }
    qlonglong getThumbnailId(const QString& filePath) override
    {
        record("getThumbnailId", filePath);
        return 0;
    }
    bool setThumbnailForFileWithExistingThumbnailId(const QString& filePath, qlonglong) override
    {
        return record("setThumbnailForFileWithExistingThumbnailId", filePath);
    }
    qlonglong createNewThumbnailAndReturnId(const QByteArray&) override
    {
        record("createNewThumbnailAndReturnId", QString());
        return 0;
    }
    bool incrementRefCountOfThumbnail(qlonglong) override { return record("incrementRefCountOfThumbnail", QString()); }
    CoreApi::FileStringResult getExtAttributes(const QString& filePath, const QString& attribute) override
    {
        record("getExtAttributes", filePath, attribute);
        // Attributes are not kept, so reading one gives error 1 even after setExtAttributes
        // returned true.
        return CoreApi::FileStringResult{1, QString()};
    }
    bool setExtAttributes(const QString& filePath, const QString& attribute, const QString&) override
    {
        return record("setExtAttributes", filePath, attribute);
    }

private:
    struct Entry
    {
        // Cleaned when stored, so filesOf can compare it directly; the full path is built from it
        // and info.name.
        QString dir;
        CoreApi::FileInfo info;
    };

    // Must not be called with mutex_ held. It returns true so that callers can record and report
    // success in one statement.
    bool record(const char* operation, const QString& path, const QString& second = {})
    {
        std::lock_guard<std::mutex> lock(mutex_);
        noteCall(operation, path, second);
        return true;
    }
    // The caller must hold mutex_, as both lists have to grow together.
    void noteCall(const char* operation, const QString& path, const QString& second = {})
    {
        // moveFile from "/a" to "/b" becomes "moveFile /a /b". An operation without a path still
        // gets the space, so a test must expect "createNewThumbnailAndReturnId " with a blank at
        // the end.
        QString call = QLatin1String(operation) + QLatin1Char(' ') + path;
        if (!second.isEmpty())
            call += QLatin1Char(' ') + second;
        calls_.append(call);
        callThreads_.append(QThread::currentThread());
    }
    // The caller holds mutex_ and passes a cleaned path; an uncleaned one such as "/a/" would
    // match nothing. Returns -1 when no file fits.
    int indexOf(const QString& cleanedPath) const
    {
        for (int i = 0; i < files_.size(); ++i) {
            // Cleaning the joined path removes the doubled slash that a file in the root would
            // otherwise have.
            if (QDir::cleanPath(files_.at(i).dir + QLatin1Char('/') + files_.at(i).info.name) == cleanedPath)
                return i;
        }
        return -1;
    }
    // Lists direct children: a file in "/a/b" is not returned for "/a". An unknown directory gives
    // an empty list, not an error.
    QList<CoreApi::FileInfo> filesOf(const QString& dirPath) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        QList<CoreApi::FileInfo> result;
        const QString dir = QDir::cleanPath(dirPath);
        for (const Entry& entry : files_) {
            if (entry.dir == dir)
                result.append(entry.info);
        }
        return result;
    }

    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    QSet<QString> directories_;
    QList<Entry> files_;
    QHash<QString, QByteArray> thumbnails_;
    qint64 nextId_ = 101;
    QStringList calls_;
    QList<QThread*> callThreads_;
};
