/*
 * Collects chunks in a two-level hash, one entry with its own single-shot timer per packet. An
 * entry leaves through join when its final part comes, through forget when its timer fires, or
 * through clear. The first two also drop an inner hash that became empty.
 */
#include "core/network/frontpartialpackets.h"

FrontPartialPackets::~FrontPartialPackets()
{
    clear();
}

bool FrontPartialPackets::join(quint64 commandKey, quint64 opaque, qint8 part, const QByteArray& chunk,
                               QByteArray* joined)
{
    auto& inner = entries_[commandKey];
    auto it = inner.find(opaque);
    if (it == inner.end()) {
        Entry entry;
        entry.timer = new QTimer();
        entry.timer->setSingleShot(true);
        // The timer is also the context object, so deleting it removes the connection.
        QObject::connect(entry.timer, &QTimer::timeout, entry.timer,
                         [this, commandKey, opaque] { forget(commandKey, opaque); });
        it = inner.insert(opaque, entry);
    }
    // Chunks are joined in order of arrival; the part index only tells whether the packet is
    // complete.
    it->bytes.append(chunk);
    if (part == SinglePart || part == LastPart) {
        it->timer->stop();
        it->timer->deleteLater();
        *joined = it->bytes;
        // The bytes are copied out first, as this ends the entry. Removing the outer key then ends
        // what inner refers to, so neither may be used afterwards.
        inner.erase(it);
        if (inner.isEmpty())
            entries_.remove(commandKey);
        return true;
    }
    it->timer->start(timeoutMs_);
    return false;
}

void FrontPartialPackets::forget(quint64 commandKey, quint64 opaque)
{
    auto outer = entries_.find(commandKey);
    if (outer == entries_.end())
        return;
    auto it = outer->find(opaque);
    if (it == outer->end())
        return;
    // This runs inside the timer's own timeout signal, so the timer must not be deleted directly.
    it->timer->deleteLater();
    outer->erase(it);
    if (outer->isEmpty())
        entries_.erase(outer);
}

int FrontPartialPackets::pendingCount() const
{
    int count = 0;
    for (const auto& inner : entries_)
        count += inner.size();
    return count;
}

void FrontPartialPackets::clear()
{
    for (auto& inner : entries_) {
        for (Entry& entry : inner) {
            // Deletion is deferred, and a timeout before it would call forget on an object that
            // may be gone.
            entry.timer->stop();
            entry.timer->deleteLater();
        }
    }
    entries_.clear();
}
