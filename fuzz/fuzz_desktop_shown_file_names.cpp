// The file names senders give as the desktop shows and exports them: the
// name a message shows, the escaped name of an exported file and the free
// name beside those already in the export directory. The first byte chooses
// how the rest reads: even as UTF-8, odd as UTF-16 (lone surrogates, format
// and control characters).
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"

#include "ioutils.h"
#include "models/attachmentmessageentry.h"
#include "services/containerfileservice.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>

ZORVEK_FUZZ_APPLICATION()

namespace {

bool isOneComponent(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir directory;
    FuzzInput input(data, size);
    const quint8 selector = input.takeByte();
    const QString name = input.restAsText(selector);

    // Shown: the last element, no separator, no control character, no
    // leading dot.
    const QString shown = AttachmentMessageEntry::displayFileName(name);
    if (shown.contains(QLatin1Char('/')) || shown.contains(QLatin1Char('\\')) || shown.startsWith(QLatin1Char('.')))
        std::abort();
    for (const QChar c : shown) {
        if (c.category() == QChar::Other_Control)
            std::abort();
    }

    // Exported: one name inside the directory, whatever the sender wrote.
    const QString escaped = IoUtils().escapeFileName(name);
    if (name.isEmpty() || name.contains(QChar(0)))
        return 0;
    if (!isOneComponent(escaped))
        std::abort();
    const QString target = ContainerFileService::uniqueTargetPath(directory.path(), escaped);
    if (!target.isEmpty() && QFileInfo(target).absolutePath() != QDir(directory.path()).absolutePath())
        std::abort();
    return 0;
}
