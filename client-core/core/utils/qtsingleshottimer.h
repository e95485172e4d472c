#pragma once

#include "core/utils/singleshottimer.h"

#include <QTimer>

// SingleShotTimer on a QTimer of the thread that makes it.
class QtSingleShotTimer : public SingleShotTimer
{
public:
    QtSingleShotTimer(int intervalMs, std::function<void()> onTimeout);

    static Factory factory();

    void start() override;
    void stop() override;
    bool isActive() const override;

private:
    QTimer timer_;
};
