// The update server's document as the update checker reads and judges it:
// whatever it holds, the outcome and the fields taken agree with its build
// number.
#include "messenger/jsonobjectreader.h"
#include "ui/updatedocument.h"

#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr int kOwnBuild = 40021;
    const std::optional<QJsonObject> json =
        Messenger::readJsonObject(QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)));
    if (!json)
        return 0;
    const UpdateDocument result = UpdateDocument::evaluate(*json, QStringLiteral("win32"), kOwnBuild);
    const bool announced = result.outcome == UpdateDocument::Outcome::NewVersion;
    if (announced != (result.buildVersion > kOwnBuild))
        std::abort();
    if (!announced && (!result.versionString.isEmpty() || result.sizeInBytes != 0 || result.releaseDate.isValid()))
        std::abort();
    return 0;
}
