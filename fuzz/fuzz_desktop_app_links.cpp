// Links as the desktop's link service routes them: clicked in the interface,
// handed over from outside the program, and coming back classified by the
// core. Input: a selector byte (bits 0 and 1 the core's link kind, bits 2 and
// 3 its sub-kind, bit 4 a failed classification), then the link in UTF-8.
// Aborts when anything of a scheme outside the allow-list is opened.
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"

#include "services/applinkservice.h"

#include <QUrl>

#include <cstdlib>

ZORVEK_FUZZ_APPLICATION()

namespace {

class CheckingOpener : public ExternalUrlOpener
{
public:
    void open(const QUrl& url) override
    {
        const QString scheme = url.scheme().toLower();
        const bool web = (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
        if (!web && scheme != QLatin1String("mailto"))
            std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static AppLinkService links(std::make_unique<CheckingOpener>());
    FuzzInput input(data, size);
    const quint8 selector = input.takeByte();
    const QString link = QString::fromUtf8(input.rest());

    links.openLink(link);
    links.openOutsideLink(link);
    links.clearPendingFileUrls();
    CoreApi::ProcessUrlInfo info;
    info.url = link;
    info.resultUrl = link;
    info.type = selector & 3;
    info.linkKind = (selector >> 2) & 3;
    links.onProcessUrlResult(CoreApi::ProcessUrlResult((selector >> 4) & 1), info);
    const QUrl url(link, QUrl::TolerantMode);
    AppLinkService::chatIdFromUrl(url);
    AppLinkService::messageIdFromUrl(url);
    return 0;
}
