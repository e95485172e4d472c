#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace CoreApi {
namespace ApiV2 {

// The explanation of a failed message read, kept by the caller as one line of
// compact JSON: a "reason" and context keys.
class ErrorDetails
{
public:
    explicit ErrorDetails(const QString& reason);

    ErrorDetails& add(const QString& key, const QJsonValue& value);
    ErrorDetails& addHex(const QString& key, const QByteArray& bytes);
    QByteArray toJson() const;

private:
    QJsonObject object_;
};

}  // namespace ApiV2
}  // namespace CoreApi
