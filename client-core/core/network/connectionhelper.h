#pragma once

#include "core/network/watchdog.h"

#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QThread>

#include <atomic>

// The watchdog table and the request id counter of a connection. Everything
// but nextOpaque belongs to the connection's thread.
template <typename Connection>
class ConnectionHelper
{
public:
    static constexpr quint64 kFirstOpaqueBase = 0x8000000000000000ull;

    // The timers of requests still pending when the connection goes.
    ~ConnectionHelper()
    {
        for (const WatchDog& watchDog : qAsConst(watchDogs_)) {
            if (watchDog.timer->thread() == QThread::currentThread())
                delete watchDog.timer;
            else
                watchDog.timer->deleteLater();
        }
    }

    // Safe from any thread; the first id is 0x8000000000000001.
    quint64 nextOpaque() { return ++opaqueCounter_; }

    // False when the opaque is pending; 0 draws a fresh one into opaque.
    bool addWatchDog(quint64& opaque, WatchDog::Callback callback, WatchDog::ResultHandler resultHandler,
                     const QString& name, int timeoutMs)
    {
        if (opaque == 0)
            opaque = nextOpaque();
        else if (watchDogs_.contains(opaque))
            return false;
        auto* timer = new QTimer();
        timer->setSingleShot(true);
        const quint64 key = opaque;
        QObject::connect(timer, &QTimer::timeout, timer, [this, name, key] { onCommandTimeout(name, key); });
        timer->start(timeoutMs);
        watchDogs_.insert(opaque, WatchDog{qint64(opaque), QByteArray(), timer, std::move(callback), name,
                                           std::move(resultHandler)});
        return true;
    }

    bool hasWatchDog(quint64 opaque) const { return watchDogs_.contains(opaque); }
    // The pending entry of an opaque, or null; valid until the table changes.
    WatchDog* findWatchDog(quint64 opaque)
    {
        auto it = watchDogs_.find(opaque);
        return it == watchDogs_.end() ? nullptr : &it.value();
    }
    int watchDogCount() const { return watchDogs_.size(); }

    void removeWatchDog(quint64 opaque)
    {
        auto it = watchDogs_.find(opaque);
        if (it == watchDogs_.end())
            return;
        QTimer* timer = it->timer;
        watchDogs_.erase(it);
        timer->stop();
        timer->deleteLater();
    }

    // Removes every entry; unless silent, each callback reports a drop. Each
    // entry leaves the table before its callback runs. Returns the opaques.
    QList<quint64> eraseWatchDogs(bool silent)
    {
        QList<quint64> erased;
        while (!watchDogs_.isEmpty()) {
            auto it = watchDogs_.begin();
            WatchDog watchDog = it.value();
            watchDogs_.erase(it);
            qCDebug(Connection::logCategory()).noquote().nospace()
                << "FrontendConnection" << "::eraseWatchDogs(): " << watchDog.name << "()";
            watchDog.timer->stop();
            watchDog.timer->deleteLater();
            erased.append(quint64(watchDog.opaque));
            if (!silent && watchDog.callback)
                watchDog.callback(false, quint64(watchDog.opaque));
        }
        return erased;
    }

protected:
    void resetOpaqueCounter() { opaqueCounter_.store(kFirstOpaqueBase); }

private:
    void onCommandTimeout(const QString& name, quint64 opaque)
    {
        qCDebug(Connection::logCategory()).noquote().nospace()
            << "FrontendConnection" << "::[onCommandTimeout lambda](): " << name << "()";
        auto it = watchDogs_.find(opaque);
        if (it == watchDogs_.end())
            return;
        WatchDog watchDog = it.value();
        watchDogs_.erase(it);
        if (watchDog.callback)
            watchDog.callback(true, opaque);
        watchDog.timer->deleteLater();
    }

    std::atomic<quint64> opaqueCounter_{kFirstOpaqueBase};
    QHash<quint64, WatchDog> watchDogs_;
};
