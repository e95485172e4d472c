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

private:
    QObject* context_;
    QByteArray name_;
};
