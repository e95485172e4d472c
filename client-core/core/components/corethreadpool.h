#pragma once

#include <QHash>
#include <QList>
#include <QObject>

#include <memory>
#include <mutex>

class CoreThread;
class QThread;

// The named, long-lived threads of the core, created and started on first
// request and all stopped together when the pool is destroyed.
class CoreThreadPool : public QObject
{
    Q_OBJECT

public:
    enum ThreadId {
        NonCoreThread = 0,
        CoreExecutionThread = 1,
        NetworkThread = 2,
        ServerConnectionThread = 3,
        DirectConnectionThread = 4,
        UIInterchangeThread = 5,
        CryptoServiceThread = 6,
        MessageServiceClientThread = 7,
        UserThread1 = 257,
        UserThread2,
        UserThread3,
        UserThread4,
        UserThread5,
        UserThread6,
        UserThread7,
        UserThread8,
        UserThread9,
    };
    Q_ENUM(ThreadId)

    CoreThreadPool();
    ~CoreThreadPool() override;

    // Safe from any thread; empty when the thread did not start in time.
    std::shared_ptr<CoreThread> getThread(ThreadId id);
    void releaseThreads();
    // The threads started so far, in the order they were first requested.
    QList<ThreadId> startedThreads();

    static QByteArray threadName(ThreadId id);
    int startTimeoutMs() const { return startTimeoutMs_; }

private:
    std::mutex mutex_;
    QHash<int, std::shared_ptr<CoreThread>> threads_;
    QList<ThreadId> startOrder_;
    const int startTimeoutMs_ = 3000;
};

// The identity of the CoreThread the object is; NonCoreThread for anything else.
CoreThreadPool::ThreadId threadIdOf(const QObject* threadOrObject);
