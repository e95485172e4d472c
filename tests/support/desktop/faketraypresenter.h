#pragma once

#include "ui/itraypresenter.h"

#include <QList>
#include <QThread>

// Records the unread counts it is given and on which thread each arrived.
// Like the other UI doubles it has no meta-object of its own (it declares no
// signals or slots): header-only, so only the UI tests link its base.
class FakeTrayPresenter : public ITrayPresenter
{
public:
    using ITrayPresenter::ITrayPresenter;

    bool inTray() const override { return inTray_; }
    void onTotalUnreadMessageCountChanged(int count) override
    {
        counts.append(count);
        threads.append(QThread::currentThread());
    }

    bool inTray_ = false;
    QList<int> counts;
    QList<QThread*> threads;
};
