#pragma once

#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <memory>

// Base of every long-lived core object. A component lives on one core thread
// (its own constructor moves it there); its own initialisation and
// de-initialisation always run on that thread, whichever thread asks.
class CoreComponent : public QObject
{
    Q_OBJECT

public:
    // With filterQueuedCalls, queued slot calls are swallowed while the
    // component is down after a failed initialisation or a de-initialisation.
    explicit CoreComponent(bool filterQueuedCalls);
    ~CoreComponent() override;

    bool initialize();
    void deInitialize();
    bool initializeChild(int orderKey, std::shared_ptr<CoreComponent> child);

    bool isInitialized() const { return initialized_.load(); }

protected:
    // Overrides record their connections in connections_, do their own set-up
    // and end by calling this default; a failing override returns false.
    virtual bool doInitialize();
    // Overrides do their own tear-down and end by calling this default.
    virtual void doDeinitialize();

    bool eventFilter(QObject* watched, QEvent* event) override;

    QList<QMetaObject::Connection> connections_;

private:
    bool runOnOwnThread(bool initializing);
    void setFilterInstalled(bool installed);

    std::atomic<bool> initialized_{false};
    const bool filterQueuedCalls_;
    // Whether the queued-call filter is in effect. The Qt filter itself stays
    // installed for life, so that foreign threads never touch the event filter
    // list of an object that lives elsewhere.
    std::atomic<bool> filterInstalled_{false};
    QMap<int, QList<std::shared_ptr<CoreComponent>>> children_;
};
