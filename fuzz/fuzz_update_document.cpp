// The update server's document as the update checker judges it: whatever it
// holds, the outcome and the fields taken agree with its build number.
#include "ui/updatedocument.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr int kOwnBuild = 40021;
    const QJsonDocument json =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)));
    if (json.isNull())
        return 0;
    const UpdateDocument result = UpdateDocument::evaluate(json.object(), QStringLiteral("win32"), kOwnBuild);
    const bool announced = result.outcome == UpdateDocument::Outcome::NewVersion;
    if (announced != (result.buildVersion > kOwnBuild))
        std::abort();
    if (!announced && (!result.versionString.isEmpty() || result.sizeInBytes != 0 || result.releaseDate.isValid()))
        std::abort();
    return 0;
}
