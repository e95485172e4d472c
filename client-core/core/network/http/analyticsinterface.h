#pragma once

#include <QByteArray>

#include <functional>

// Where analytics events are sent.
class AnalyticsInterface
{
public:
    virtual ~AnalyticsInterface() = default;
    virtual void sendEvent(QByteArray jsonString, std::function<void()> done) = 0;
};
