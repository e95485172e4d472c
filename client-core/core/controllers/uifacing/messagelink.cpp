/*
 * Builds and reads the internal links that name a chat or a message. Page details travel as Base64
 * in the query: write() encodes them, decodedValue() reverses that on top of value(), and
 * getLinkKind() classifies a link by scheme and host alone.
 */
#include "core/controllers/uifacing/messagelink.h"

#include "core/api/messages/records/messagepreviewinfo.h"
#include "core/network/serverendpoint.h"

#include <QByteArray>
#include <QUrl>
#include <QUrlQuery>

namespace CoreApi {

namespace {

QString messageLinkBase64(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

}  // namespace

// The host decides only under the own scheme; the same host under another scheme gives 0.
int getLinkKind(const QString& url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    if (parsed.scheme() != appUrlScheme())
        return MessageLink::LinkToOther;
    const QString host = parsed.host(QUrl::FullyDecoded);
    if (host == QLatin1String("opench"))
        return MessageLink::LinkToChat;
    if (host == QLatin1String("message"))
        return MessageLink::LinkToMessage;
    return MessageLink::LinkToOther;
}

// Without a preview the link ends after the ids, as in "message?chid=5&msgid=12". A title "Hi"
// adds "&title=SGk=".
QString MessageLink::write(qint64 chatIdOnServer, qint64 messageId, const MessagePreviewInfo* preview)
{
    QString link = appUrlScheme() + QStringLiteral("://message?chid=") + QString::number(chatIdOnServer)
                   + QStringLiteral("&msgid=") + QString::number(messageId);
    if (!preview)
        return link;
    if (!preview->url.isEmpty() && !preview->normalizedUrl.isEmpty())
        link += QStringLiteral("&url=") + messageLinkBase64(preview->url) + QStringLiteral("&normalizedUrl=")
                + messageLinkBase64(preview->normalizedUrl);
    if (!preview->title.isEmpty())
        link += QStringLiteral("&title=") + messageLinkBase64(preview->title);
    return link;
}

// The query splits at the first equals sign, so Base64 padding stays in the value.
QString MessageLink::value(const QString& link, const QString& key)
{
    return QUrlQuery(QUrl(link, QUrl::TolerantMode)).queryItemValue(key);
}

QString MessageLink::decodedValue(const QString& link, const QString& key)
{
    return QString::fromUtf8(QByteArray::fromBase64(value(link, key).toUtf8()));
}

}  // namespace CoreApi
