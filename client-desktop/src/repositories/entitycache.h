#pragma once

#include "core/utils/dcheckmessage.h"

#include <QCache>
#include <QList>
#include <QSharedPointer>
#include <QThread>
#include <QWeakPointer>
#include <QtGlobal>

// The entities of one repository by id: at most maxCost of them (cost 1
// each), the least recently used dropped first. Dropping an entry drops only
// the cache's reference; holders elsewhere keep the entity. Touched on the
// owner's thread only.
template <typename Entity>
class EntityCache
{
public:
    // Qt's default maximum; the repository raises it when it is set up.
    EntityCache()
        : owner_(QThread::currentThread())
    {
    }

    void setMaxCost(int cost)
    {
        checkThread();
        cache_.setMaxCost(cost);
    }
    int maxCost() const { return cache_.maxCost(); }

    // The cached entity, made the most recently used; else a new NotLoaded one.
    QSharedPointer<Entity> get(qint64 id)
    {
        if (QSharedPointer<Entity> cached = find(id))
            return cached;
        return insert(QSharedPointer<Entity>::create(id));
    }

    // The cached entity, made the most recently used; else null.
    QSharedPointer<Entity> find(qint64 id)
    {
        checkThread();
        const QSharedPointer<Entity>* cached = cache_.object(id);
        return cached ? *cached : QSharedPointer<Entity>();
    }

    QSharedPointer<Entity> insert(const QSharedPointer<Entity>& entity)
    {
        checkThread();
        cache_.insert(entity->id(), new QSharedPointer<Entity>(entity), 1);
        return entity;
    }

    // The entity a load set Loading, if a holder still keeps it: it goes back
    // into the cache when its id was dropped meanwhile, so a finished load
    // never leaves a held entity behind.
    QSharedPointer<Entity> adopt(const QWeakPointer<Entity>& loading)
    {
        const QSharedPointer<Entity> entity = loading.toStrongRef();
        if (entity && !find(entity->id()))
            insert(entity);
        return entity;
    }

    QList<QSharedPointer<Entity>> entities() const
    {
        checkThread();
        QList<QSharedPointer<Entity>> all;
        for (const qint64 id : cache_.keys())
            all.append(*cache_.object(id));
        return all;
    }

    // Loads a stopped core dropped: the next load asks again.
    void resetLoading()
    {
        for (const QSharedPointer<Entity>& entity : entities())
            if (entity->isLoading())
                entity->resetLoadState();
    }

    void remove(qint64 id)
    {
        checkThread();
        cache_.remove(id);
    }

    void clear()
    {
        checkThread();
        cache_.clear();
    }

private:
    void checkThread() const { DCHECK(QThread::currentThread() == owner_) << "Entity cache used outside its thread"; }

    QThread* const owner_;
    QCache<qint64, QSharedPointer<Entity>> cache_;
};
