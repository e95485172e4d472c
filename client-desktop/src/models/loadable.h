#pragma once

#include "repositories/iloadable.h"

#include <QtGlobal>

// The load state of a message entry. Entries are plain objects of the GUI
// thread, so unlike ILoadable nothing here checks the writing thread.
struct Loadable
{
    using LoadState = ILoadable::LoadState;

    virtual ~Loadable() = default;

    LoadState loadState() const { return loadState_; }
    void setLoadState(LoadState state) { loadState_ = state; }
    bool isNotLoaded() const { return loadState_ == ILoadable::NotLoaded; }
    bool isLoading() const { return loadState_ == ILoadable::Loading; }
    bool isLoaded() const { return loadState_ == ILoadable::Loaded; }

    virtual void resetLoadState() { loadState_ = ILoadable::NotLoaded; }
    virtual void load() = 0;

private:
    LoadState loadState_ = ILoadable::NotLoaded;
};

// A loadable entry of one message id.
struct LoadableObject : Loadable
{
    explicit LoadableObject(qint64 id)
        : id_(id)
    {
    }

    qint64 id() const { return id_; }

private:
    const qint64 id_;
};
