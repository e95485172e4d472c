/*
 * Collects the reason and context keys of a failure in one JSON object and serialises it on
 * request. Each add returns the object itself, so calls chain; inserting a key again replaces its
 * value.
 */
#include "core/api/messages/crypto/errordetails.h"

#include <QJsonDocument>

namespace CoreApi {
namespace ApiV2 {

ErrorDetails::ErrorDetails(const QString& reason)
{
    object_.insert(QStringLiteral("reason"), reason);
}

ErrorDetails& ErrorDetails::add(const QString& key, const QJsonValue& value)
{
    object_.insert(key, value);
    return *this;
}

ErrorDetails& ErrorDetails::addHex(const QString& key, const QByteArray& bytes)
{
    return add(key, QString::fromLatin1(bytes.toHex()));
}

QByteArray ErrorDetails::toJson() const
{
    return QJsonDocument(object_).toJson(QJsonDocument::Compact);
}

}  // namespace ApiV2
}  // namespace CoreApi
