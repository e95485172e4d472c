#pragma once

#include <QString>
#include <QtGlobal>

namespace CoreApi {

struct MessagePreviewInfo;

// The kind of an internal link: 1 a chat link, 2 a message link, 0 anything
// else, including links of the own scheme with another host.
int getLinkKind(const QString& url);

// The internal link that names a message together with the page its link
// preview shows: "<scheme>://message?chid=<chat server id>&msgid=<id>", then
// url and normalizedUrl (both or neither) and title, each the Base64 of its
// UTF-8 text. Base64 goes into the query as it is, without percent-encoding.
class MessageLink
{
public:
    enum LinkKind : int {
        LinkToOther = 0,
        LinkToChat = 1,
        LinkToMessage = 2,
    };

    static QString write(qint64 chatIdOnServer, qint64 messageId, const MessagePreviewInfo* preview);
    // The decoded text of one of the link's Base64 values; empty when the key is missing.
    static QString decodedValue(const QString& link, const QString& key);
    // The plain text of one of the link's values ("chid").
    static QString value(const QString& link, const QString& key);
};

}  // namespace CoreApi
