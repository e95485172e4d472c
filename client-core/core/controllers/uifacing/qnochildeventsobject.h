#pragma once

#include <QObject>

// A QObject that is never told about its children coming and going.
class QNoChildEventsObject : public QObject
{
public:
    explicit QNoChildEventsObject(QObject* parent = nullptr);
};
