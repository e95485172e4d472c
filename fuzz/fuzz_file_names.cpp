// The file names senders give (the encrypted header's content file name), as
// the files joiner turns them into the name of the file it creates in the
// chat's directory. The first byte chooses how the rest reads: even as
// UTF-8, odd as UTF-16 (so that lone surrogates and format characters come).
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"

#include "core/api/messages/crypto/filesjoiner.h"

#include <cstdlib>

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const quint8 selector = input.takeByte();
    const QString name = input.restAsText(selector);
    const QString safe = CoreApi::ApiV2::FilesJoiner::safeFileName(name);

    // What the joiner promises whatever the name: one component, never a
    // step up, no drive or stream separator, no control or format character.
    if (safe.isEmpty())
        return 0;
    if (safe == QLatin1String(".") || safe == QLatin1String("..") || safe.contains(QLatin1Char('/'))
        || safe.contains(QLatin1Char('\\')) || safe.contains(QLatin1Char(':')))
        std::abort();
    for (const QChar c : safe) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Format)
            std::abort();
    }
    return 0;
}
