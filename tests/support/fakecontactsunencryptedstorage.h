/*
 * Calls that change a row pass through record, which notes the call before asking whether it
 * should fail, so a failed call still shows up in calls. The status in rows is 0 after
 * addContactPending, 1 after confirmContact or addContact and 2 after markContactRemoved. Tests
 * read rows and calls directly.
 */
#pragma once

// The unencrypted contact-hash storage held in memory: hash -> status, and a
// recorder of every call; a call named in calls.failing fails and changes
// nothing. Header-only: only tests that link the storages use it.

#include "core/storages/localcontactsunencryptedstorageinterface.h"
#include "support/callrecorder.h"

#include <QHash>
#include <QList>
#include <QVariant>

#include <algorithm>
#include <QSqlDatabase>

class FakeContactsUnencryptedStorage : public zorvek::LocalContactsUnencryptedStorageInterface
{
public:
    FakeContactsUnencryptedStorage()
        : zorvek::LocalContactsUnencryptedStorageInterface(QSqlDatabase())
    {
    }

    bool addContactPending(const QByteArray& hash) override { return put(QStringLiteral("addContactPending"), hash, 0); }
    bool confirmContact(const QByteArray& hash) override { return put(QStringLiteral("confirmContact"), hash, 1); }
    bool markContactRemoved(const QByteArray& hash) override
    {
        // An unknown hash gives false here, yet the call is already recorded, because record is
        // evaluated first.
        if (!record(QStringLiteral("markContactRemoved"), hash) || !rows.contains(hash))
            return false;
        rows.insert(hash, 2);
        return true;
    }
    bool removeMarkedContact(const QByteArray& hash) override
    {
        if (!record(QStringLiteral("removeMarkedContact"), hash))
            return false;
        // value() gives 0 for an unknown hash, so a missing, pending or confirmed hash is left
        // alone and the call still returns true.
        if (rows.value(hash) == 2)
            rows.remove(hash);
        return true;
    }
    bool generateTrash(quint64 count) override
    {
        calls.record(QStringLiteral("generateTrash"), {count});
        return true;
    }
    bool isEmpty() override { return rows.isEmpty(); }
    bool addContact(const QByteArray& hash) override { return put(QStringLiteral("addContact"), hash, 1); }
    bool contains(const QByteArray& hash) override { return rows.contains(hash); }
    void checkConsistency(const QSet<QByteArray>& hashes) override
    {
        // A QSet has no fixed order; sorting lets a test compare the recorded arguments with a
        // fixed list.
        QVariantList sorted;
        QList<QByteArray> list = hashes.values();
        std::sort(list.begin(), list.end());
        for (const QByteArray& hash : list)
            sorted << hash;
        calls.record(QStringLiteral("checkConsistency"), sorted);
    }

    QHash<QByteArray, int> rows;
    CallRecorder calls;

protected:
    bool doInitialize() override { return CoreComponent::doInitialize(); }
    bool migrate(int) override { return true; }
    int version() const override { return 1; }
    QStringList createTablesQueries() const override { return {}; }

private:
    bool record(const QString& name, const QByteArray& hash)
    {
        calls.record(name, {hash});
        return !calls.fails(name);
    }
    bool put(const QString& name, const QByteArray& hash, int status)
    {
        if (!record(name, hash))
            return false;
        // insert overwrites: confirming an unknown hash creates it with 1, and addContactPending
        // takes a confirmed hash back to 0.
        rows.insert(hash, status);
        return true;
    }
};
