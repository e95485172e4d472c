/*
 * Reads the comment count and then a counted list of byte-array pairs, each at least two 4-byte
 * lengths; a failed read drops the partial list.
 */
#include "core/network/chatcommentsinfoparams.h"

#include "core/network/frontbodyreader.h"

void ChatCommentsInfoParams::read(FrontBodyReader& body)
{
    commentsCount = body.readInt32();
    lastComments.clear();
    const int count = body.readCount(8);
    for (int i = 0; i < count && body.ok(); ++i) {
        QByteArray first = body.readByteArray();
        QByteArray second = body.readByteArray();
        lastComments.append({first, second});
    }
    if (!body.ok())
        lastComments.clear();
}
