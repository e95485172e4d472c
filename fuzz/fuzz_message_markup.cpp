// A message's reply markup and its text with entity documents, as other
// people send them. The first two bytes give the length of the markup JSON,
// the next two the length of the text; the rest is the entity document.
// Whatever the input, the rendered text holds no tag the formatters did not
// make.
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"

#include "models/messageentry.h"
#include "models/replymarkup.h"

#include <QRegularExpression>

#include <cstdlib>

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const int markupLength = (input.takeByte() << 8) | input.takeByte();
    const int textLength = (input.takeByte() << 8) | input.takeByte();
    const QByteArray rest = input.rest();
    const QByteArray markupJson = rest.left(markupLength);
    const QString text = QString::fromUtf8(rest.mid(markupJson.size(), textLength));
    const QByteArray entities = rest.mid(markupJson.size() + textLength);

    const ReplyMarkup markup = ReplyMarkup::fromJson(markupJson);
    if (markup.buttons.size() > ReplyMarkup::kMaxButtons || markup.callbackData.size() > ReplyMarkup::kMaxCallbackDataSize)
        std::abort();
    markup.toVariantMap();

    const QString rendered = renderMessageText(text, CoreApi::TextEntity::listFromJson(entities));
    static const QRegularExpression ownTags(QStringLiteral("<a href=\"[^\"<>]*\">|</a>|</?[bi]>|<br>"));
    if (QString(rendered).remove(ownTags).contains(QLatin1Char('<')))
        std::abort();
    return 0;
}
