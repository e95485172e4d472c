/*
 * Reads counted containers, passing readCount() the smallest item size: 4 bytes for one length, 8
 * for two.
 */
#include "core/network/frontbodylists.h"

QByteArrayList readFrontByteArrayList(FrontBodyReader& body)
{
    QByteArrayList list;
    const int count = body.readCount(4);
    for (int i = 0; i < count && body.ok(); ++i)
        list.append(body.readByteArray());
    return list;
}

QMap<QString, QString> readFrontStringMap(FrontBodyReader& body)
{
    QMap<QString, QString> map;
    const int count = body.readCount(8);
    for (int i = 0; i < count && body.ok(); ++i) {
        const QString key = body.readString();
        const QString value = body.readString();
        // Keeps a half-read pair out of the map; a repeated key takes the later value.
        if (body.ok())
            map.insert(key, value);
    }
    return map;
}
