#include "imageproviderurl.h"

#include <QDateTime>
#include <QUrlQuery>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<qint64> lastImageUrlUnique{0};

// The clock's milliseconds, or one more than the last value handed out when
// two URLs are built within one millisecond (or the clock went back).
qint64 nextImageUrlUnique()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 last = lastImageUrlUnique.load();
    qint64 next = 0;
    do {
        next = std::max(now, last + 1);
    } while (!lastImageUrlUnique.compare_exchange_weak(last, next));
    return next;
}

}  // namespace

QString entityImageProviderId() { return QStringLiteral("zorvek"); }

QUrl makeImageProviderUrl(const QString& kind, qint64 id)
{
    QUrl url;
    url.setScheme(QStringLiteral("image"));
    url.setHost(entityImageProviderId());
    url.setPath(QLatin1Char('/') + kind);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("unique"), QString::number(nextImageUrlUnique()));
    query.addQueryItem(QStringLiteral("id"), QString::number(id));
    url.setQuery(query);
    return url;
}

QUrl makeImageMessageUrl(qint64 messageId, qint64 chatId, const QString& filePath)
{
    QUrl url;
    url.setScheme(QStringLiteral("image"));
    url.setHost(entityImageProviderId());
    url.setPath(QStringLiteral("/imageMessage"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("messageId"), QString::number(messageId));
    query.addQueryItem(QStringLiteral("chatId"), QString::number(chatId));
    // Query items are taken as partly encoded: a '%' of the path would start
    // an escape, and '+' would read as itself only by luck.
    query.addQueryItem(QStringLiteral("filePath"), QString::fromLatin1(QUrl::toPercentEncoding(filePath)));
    url.setQuery(query);
    return url;
}

QUrl makeMessageThumbnailUrl(qint64 messageId, bool bytesKept)
{
    QUrl url;
    url.setScheme(QStringLiteral("image"));
    url.setHost(bytesKept ? QStringLiteral("provider") : entityImageProviderId());
    url.setPath(QStringLiteral("/thumbnail"));
    url.setQuery(QUrlQuery{{QStringLiteral("id"), QString::number(messageId)}});
    return url;
}
