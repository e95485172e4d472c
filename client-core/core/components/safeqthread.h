#pragma once

#include <QByteArray>
#include <QObject>
#include <QThread>

#include <memory>

// A thread that is always held as a shared object and carries a context
// object living in it, so work can be addressed to the thread whether or not
// the thread object itself was moved into it.
class SafeQThread : public QThread, public std::enable_shared_from_this<SafeQThread>
{
    Q_OBJECT

public:
    explicit SafeQThread(const QByteArray& name);
    ~SafeQThread() override;

    QObject* contextObject() const { return context_; }
    QByteArray name() const { return name_; }

protected:
    // The event loop, then the thread's own OpenSSL state freed before a
    // waiter is woken. Left to the thread's exit handlers, it would be freed
    // after wait() has returned: in a program that ends right after stopping
    // its threads, while OpenSSL's own clean-up at exit frees the same
    // structures (a double free, the process aborted).
    void run() override;

private:
    QObject* context_;
    QByteArray name_;
};
