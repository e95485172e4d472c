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
void postFuncIfAlive(const QPointer<QObject>& receiver, std::function<void()> func);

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
