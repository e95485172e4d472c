/*
 * Gets a directory out of the way with a quick rename into a trash directory and leaves the slow
 * deletion to one background thread. Public calls turn paths into encoded names and post them to a
 * queue that a mutex guards together with the thread's flags. When the rename or the post is not
 * possible, the caller's own thread deletes instead, so a call can then block for as long as the
 * deletion takes.
 */
#include "core/utils/directoryremover.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/utils/privatefiles.h"
#include "core/utils/utilslog.h"

namespace CoreApi {

namespace {

// The deleting thread. It uses no Qt, so that deletions still pending when
// the process ends run safely after Qt's own statics are gone; what is left
// in the trash then goes with the next start's emptyLater.
class DirectoryRemoverThread
{
public:
    static DirectoryRemoverThread& instance()
    {
        static DirectoryRemoverThread remover;
        return remover;
    }

    // Waits for at most the deletion in progress; paths still queued are dropped.
    ~DirectoryRemoverThread()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    // False when no thread of this process can take it (a child of fork()).
    bool post(std::string path)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return false;
        // The first path starts the thread. A forked child inherits a joinable thread_ but no
        // running thread, so the stored process id tells the two apart.
        if (!thread_.joinable()) {
            owner_ = ::getpid();
            thread_ = std::thread([this] { run(); });
        } else if (owner_ != ::getpid()) {
            return false;
        }
        pending_.push_back(std::move(path));
        wake_.notify_all();
        return true;
    }

    // Returns at once while nothing was ever posted, since owner_ is then still 0.
    void waitForPending()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (owner_ != ::getpid())
            return;
        done_.wait(lock, [this] { return pending_.empty() && !busy_; });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            if (stopping_)
                break;
            const std::string path = std::move(pending_.front());
            pending_.pop_front();
            // Set before unlocking: the path has already left pending_, so without the flag
            // waitForPending would return in mid-deletion.
            busy_ = true;
            lock.unlock();
            // With an error code, a failed deletion does not throw, which would end the process
            // from this thread.
            std::error_code error;
            std::filesystem::remove_all(path, error);
            lock.lock();
            busy_ = false;
            if (pending_.empty())
                done_.notify_all();
        }
        busy_ = false;
        done_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::string> pending_;
    std::thread thread_;
    pid_t owner_ = 0;
    bool busy_ = false;
    bool stopping_ = false;
};

// A missing directory counts as success, and the result comes from looking again afterwards.
bool removeAtOnce(const QString& path)
{
    QDir directory(path);
    if (!directory.exists())
        return true;
    if (!directory.removeRecursively())
        qCWarning(lcUtils) << "DirectoryRemover" << "unable to remove" << path;
    return !directory.exists();
}

// A name in the trash that no earlier move took: the process, the time and a
// count, since the trash may keep what an earlier process left.
QString trashName(const QString& trash, const QString& path)
{
    static std::atomic<quint64> count{0};
    return trash + QLatin1Char('/') + QFileInfo(path).fileName() + QLatin1Char('-')
           + QString::number(::getpid()) + QLatin1Char('-')
           + QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('-')
           + QString::number(++count);
}

bool moveToTrash(const QString& path, const QString& trash)
{
    if (!QFileInfo(trash).isDir() && !makePrivateDirectory(trash))
        return false;
    const QString target = trashName(trash, path);
    if (!QDir().rename(path, target))
        return false;
    // From here the result is true even if deleting fails, because the original path is already
    // free.
    if (!DirectoryRemoverThread::instance().post(QFile::encodeName(target).toStdString()))
        removeAtOnce(target);
    return true;
}

}  // namespace

bool DirectoryRemover::removeLater(const QString& path, const QString& trash)
{
    const QFileInfo info(path);
    // A missing path is success; a plain file is left alone and gives false.
    if (!info.isDir())
        return !info.exists();
    if (info.isSymLink() || trash.isEmpty() || !moveToTrash(path, trash))
        return removeAtOnce(path);
    return true;
}

bool DirectoryRemover::removeEmptyLater(const QString& path, const QString& trash)
{
    // Hidden and system entries count too, so a directory holding just a dot file is kept.
    if (!QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return false;
    return removeLater(path, trash);
}

void DirectoryRemover::emptyLater(const QString& trash)
{
    const QStringList names =
        QDir(trash).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString path = trash + QLatin1Char('/') + name;
        if (!DirectoryRemoverThread::instance().post(QFile::encodeName(path).toStdString()))
            removeAtOnce(path);
    }
}

void DirectoryRemover::waitForPending()
{
    DirectoryRemoverThread::instance().waitForPending();
}

}  // namespace CoreApi
