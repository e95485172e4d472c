#pragma once

#include "core/utils/dcheckmessage.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

// The pending requests for users' vCards or avatars: one per login hash, so
// that one request per user is in flight, and an answer, which names only
// its opaque, finds the login hash and login it was asked for. Used on its
// owner's thread only.
class LoginHashOpaquesCache
{
public:
    struct Entry
    {
        QByteArray loginHash;
        quint64 opaque = 0;
        QString login;  // empty when asked for by hash
    };

    // Callers test contains first: a hash or opaque already present is a
    // programming error, reported, and the new entry replaces the old keys.
    void insert(const QByteArray& loginHash, quint64 opaque, const QString& login)
    {
        DCHECK(!byHash_.contains(loginHash)) << "";
        DCHECK(!byOpaque_.contains(opaque)) << "";
        byHash_.insert(loginHash, opaque);
        byOpaque_.insert(opaque, Entry{loginHash, opaque, login});
    }

    bool contains(const QByteArray& loginHash) const { return byHash_.contains(loginHash); }

    // The entry of an answered request, removed; nothing for an unknown opaque.
    std::optional<Entry> take(quint64 opaque)
    {
        auto it = byOpaque_.find(opaque);
        if (it == byOpaque_.end())
            return std::nullopt;
        Entry entry = it.value();
        byOpaque_.erase(it);
        byHash_.remove(entry.loginHash);
        return entry;
    }

    void clear()
    {
        byHash_.clear();
        byOpaque_.clear();
    }

    int size() const { return byOpaque_.size(); }

private:
    QHash<QByteArray, quint64> byHash_;
    QHash<quint64, Entry> byOpaque_;
};
