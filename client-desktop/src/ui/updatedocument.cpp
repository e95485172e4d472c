#include "updatedocument.h"

#include <QJsonValue>
#include <QVariant>

#include <cmath>
#include <limits>

namespace {

// An integral number within int's range; anything else counts as 0. Checked
// here: a cast of a double out of range is undefined.
int buildNumberOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()))
        return 0;
    return std::trunc(number) == number ? static_cast<int>(number) : 0;
}

// A number or a numeric text, as the generic conversion reads them; a number
// outside the unsigned 64-bit range is 0.
quint64 sizeOf(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        return number >= 0 && number < 18446744073709551616.0 ? static_cast<quint64>(number) : 0;
    }
    return value.toVariant().toULongLong();
}

}  // namespace

UpdateDocument UpdateDocument::evaluate(const QJsonObject& document, const QString& key, int ownBuildNumber)
{
    UpdateDocument result;
    if (!document.contains(key)) {
        result.outcome = Outcome::NoOsEntry;
        return result;
    }
    const QJsonObject entry = document.value(key).toObject();
    if (!entry.contains(QStringLiteral("buildVersion"))) {
        result.outcome = Outcome::InvalidFormat;
        return result;
    }
    const int offered = buildNumberOf(entry.value(QStringLiteral("buildVersion")));
    if (offered <= ownBuildNumber) {
        result.outcome = Outcome::NoNewVersion;
        return result;
    }
    result.outcome = Outcome::NewVersion;
    result.buildVersion = offered;
    result.versionString = entry.value(QStringLiteral("versionString")).toString();
    result.downloadUrl = entry.value(QStringLiteral("downloadUrl")).toString();
    result.changelogUrl = entry.value(QStringLiteral("changelogUrl")).toString();
    result.hash = entry.value(QStringLiteral("hash")).toString();
    // The generic conversions: an ISO 8601 text for the date, a number or a
    // numeric text for the size.
    result.releaseDate = entry.value(QStringLiteral("releaseDate")).toVariant().toDateTime();
    result.sizeInBytes = sizeOf(entry.value(QStringLiteral("size")));
    return result;
}
