#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QTest>
#include <QThread>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <mutex>

// The calls a fake core manager received, each with the thread it ran on,
// readable from any thread.
class FakeCallLog
{
public:
    struct Call
    {
        QString name;
        QThread* thread = nullptr;
        // Arguments of meta-types; others (delegates, listeners) are invalid.
        QVariantList arguments;
    };

    QList<Call> calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    QList<Call> calls(const QString& name) const
    {
        QList<Call> named;
        for (const Call& call : calls())
            if (call.name == name)
                named.append(call);
        return named;
    }
    int callCount(const QString& name) const { return calls(name).size(); }
    // Serves the calling thread's events while it waits.
    bool waitForCalls(const QString& name, int count = 1, int timeoutMs = 10000) const
    {
        return QTest::qWaitFor([&] { return callCount(name) >= count; }, timeoutMs);
    }
    void clearCalls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }

protected:
    // Records the call, then answers through the handler, or with R's default.
    template <typename R, typename... Params, typename... Args>
    R answer(const std::function<R(Params...)>& handler, const char* name, Args&... args)
    {
        record(QString::fromLatin1(name), QVariantList{argument(args)...});
        if (handler)
            return handler(args...);
        return R();
    }

private:
    template <typename T>
    static QVariant argument(const T& value)
    {
        if constexpr (QMetaTypeId2<T>::Defined)
            return QVariant::fromValue(value);
        else
            return QVariant();
    }

    void record(const QString& name, const QVariantList& arguments)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.append(Call{name, QThread::currentThread(), arguments});
    }

    mutable std::mutex mutex_;
    QList<Call> calls_;
};
