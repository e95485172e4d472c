// Link detection in a received text and its rendering to rich text with the
// received entities. The input is the text in UTF-8, a NUL byte, and the
// entity document.
#include "support/fuzzapplication.h"

#include "messenger/text/richtextrenderer.h"
#include "messenger/text/textentity.h"
#include "messenger/text/textentitydetection.h"

using namespace CoreApi;

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const int separator = bytes.indexOf('\0');
    const QString text = QString::fromUtf8(separator < 0 ? bytes : bytes.left(separator));
    const QList<TextEntity> given =
        separator < 0 ? QList<TextEntity>() : TextEntity::listFromJson(bytes.mid(separator + 1));

    QList<TextEntity> entities = detectTextEntities(text, given);
    sortTextEntities(entities);
    renderTextWithEntities(text, entities,
                           {htmlEscapeFormatter, urlLinkFormatter, phoneEmailLinkFormatter, boldItalicFormatter});
    // The received list as it is, unsorted and unchecked.
    renderTextWithEntities(text, given, {htmlEscapeFormatter, urlLinkFormatter, boldItalicFormatter});
    for (const TextEntity& entity : given)
        isActiveLinkScheme(entity.url());
    return 0;
}
