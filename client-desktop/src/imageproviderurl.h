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

// image://zorvek/imageMessage?messageId=M&chatId=C&filePath=P, the path in
// one query item that reads back unchanged whatever characters it holds.
QUrl makeImageMessageUrl(qint64 messageId, qint64 chatId, const QString& filePath);

// image://provider/thumbnail?id=M when the thumbnail provider holds the
// message's thumbnail bytes, image://zorvek/thumbnail?id=M when they are to be
// asked for.
QUrl makeMessageThumbnailUrl(qint64 messageId, bool bytesKept);
