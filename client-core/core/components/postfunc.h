#pragma once

#include <QByteArray>
#include <QPointer>

#include <functional>
#include <memory>

#include <condition_variable>
#include <mutex>

class QObject;
class QThread;
class SafeQThread;

// Runs func later on the receiver's thread, only if the receiver still exists
// then. A receiver without a thread has it run on the application's thread.
void postFunc(QObject* receiver, std::function<void()> func, const QByteArray& name = {});

// Runs func later on the given thread (addressed to its context object).
void postFunc(const SafeQThread* thread, std::function<void()> func, const QByteArray& name = {});
void postFunc(const std::shared_ptr<SafeQThread>& thread, std::function<void()> func, const QByteArray& name = {});

// Posts only while the receiver exists; otherwise the function is dropped.
// The check and the post are not atomic: the receiver must not be destroyed
// by another thread meanwhile (ReceiverLifetime closes that gap).
void postFuncIfAlive(const QPointer<QObject>& receiver, std::function<void()> func);

// One receiver's lifetime as posting threads see it. A post through it and
// the receiver's destruction exclude each other, so a result answered on one
// thread never reaches an object that another thread is destroying. One
// instance per living receiver, made on first use.
class ReceiverLifetime
{
public:
    static std::shared_ptr<ReceiverLifetime> of(QObject* receiver);

    // Posts func to the receiver's thread; false, and func dropped, once the
    // receiver's destruction has begun.
    bool post(std::function<void()> func);

    explicit ReceiverLifetime(QObject* receiver)
        : object_(receiver)
    {
    }

private:
    void end();

    std::mutex mutex_;
    QObject* object_;
    bool alive_ = true;
};

// As postFunc; onDropped runs instead of func whenever func will not run (the
// receiver is gone, or the event is discarded undelivered), possibly at once.
void postFuncWithDrop(QObject* receiver, std::function<void()> func, std::function<void()> onDropped);

// Runs func on the receiver's thread and returns once it has run: true when it
// ran, false when it was dropped (its receiver was destroyed first) or refused.
// A GUI or worker thread keeps processing its own events while it waits; the
// CoreExecutionThread and threads without an event loop block instead.
bool postFuncAndWait(QObject* receiver, std::function<void()> func, const QByteArray& name = {});

// The wait entry of one thread: its waiters sleep on the condition and the
// functions posted to it run while holding the mutex.
struct ThreadSyncObject
{
    std::condition_variable condition;
    std::mutex mutex;
};

// Created on first use for a thread and kept until the process ends.
ThreadSyncObject& threadSyncObject(QThread* thread);
