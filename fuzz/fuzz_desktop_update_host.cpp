// Addresses an update document names, as the update checker decides whether
// it may fetch them: only HTTPS on the configured update host and port, with
// no user information. An address it accepts must name that host however
// Qt's network request reads it again.
#include "ui/updateschecker.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QUrl>

#include <cstdlib>

namespace {

const QUrl& updateEndpoint()
{
    static const QUrl endpoint(QStringLiteral("https://updates.zorvek.example:8443/version.json"));
    return endpoint;
}

// Made before the first input and kept to the end, as the program keeps it.
UpdatesChecker* updateChecker = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Never torn down: Qt's network configuration thread, which the
    // checker's network manager starts, crashes when the application ends
    // before it (no input's doing).
    new QCoreApplication(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    updateChecker = new UpdatesChecker(updateEndpoint(), 40021);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QUrl& endpoint = updateEndpoint();
    UpdatesChecker* const checker = updateChecker;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    for (const QUrl& url : {QUrl(text), QUrl(text, QUrl::StrictMode), QUrl::fromUserInput(text)}) {
        if (!checker->isOnUpdateHost(url))
            continue;
        const QUrl requested = QNetworkRequest(url).url();
        const QUrl reparsed(url.toString(QUrl::FullyEncoded));
        for (const QUrl& seen : {requested, reparsed}) {
            if (seen.scheme() != QLatin1String("https")
                || seen.host().compare(endpoint.host(), Qt::CaseInsensitive) != 0 || seen.port(443) != 8443
                || !seen.userInfo().isEmpty())
                std::abort();
        }
    }
    return 0;
}
