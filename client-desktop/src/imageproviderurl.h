#pragma once

#include <QString>
#include <QUrl>

// The id under which the asynchronous image provider of entity pictures is
// registered with the QML engine.
QString entityImageProviderId();

// image://zorvek/<kind>?unique=<T>&id=<id> for the kinds "contact", "chat"
// and "file". T is the time in milliseconds since the epoch, raised where
// needed so that every URL built in this process differs from all earlier
// ones: QML then asks the provider for the picture again. Any thread.
QUrl makeImageProviderUrl(const QString& kind, qint64 id);
