/*
 * Clears a flag in QObject's private data, hence the private Qt header.
 */
#include "core/controllers/uifacing/qnochildeventsobject.h"

#include <QtCore/private/qobject_p.h>

QNoChildEventsObject::QNoChildEventsObject(QObject* parent)
    : QObject(parent)
{
    QObjectPrivate::get(this)->receiveChildEvents = false;
}
