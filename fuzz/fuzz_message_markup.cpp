// A message's reply markup and its text with entity documents, as other
// people send them. The first two bytes give the length of the markup JSON,
// the next two the length of the text; the rest is the entity document.
// Whatever the input, the rendered text holds no tag the formatters did not
// make.
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"

#include "models/messageentry.h"
#include "models/replymarkup.h"

#include <QStringList>

#include <algorithm>
#include <cstdlib>

ZORVEK_FUZZ_APPLICATION()

namespace {

// Every '<' opens one of the formatters' tags; an anchor's address holds no
// quote or angle bracket. (No regular expression: texts may hold lone
// surrogates, which make one refuse to match.)
bool onlyOwnTags(const QString& html)
{
    static const QStringList closed{QStringLiteral("</a>"), QStringLiteral("<b>"), QStringLiteral("</b>"),
                                    QStringLiteral("<i>"), QStringLiteral("</i>"), QStringLiteral("<br>")};
    static const QString anchor = QStringLiteral("<a href=\"");
    for (int at = html.indexOf(QLatin1Char('<')); at >= 0; at = html.indexOf(QLatin1Char('<'), at + 1)) {
        const QStringRef rest = html.midRef(at);
        if (std::any_of(closed.begin(), closed.end(), [&](const QString& tag) { return rest.startsWith(tag); }))
            continue;
        if (!rest.startsWith(anchor))
            return false;
        const int end = html.indexOf(QLatin1String("\">"), at + anchor.size());
        if (end < 0)
            return false;
        for (int i = at + anchor.size(); i < end; ++i) {
            const QChar c = html.at(i);
            if (c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('"'))
                return false;
        }
        at = end;
    }
    return true;
}

}  // namespace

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
    if (!onlyOwnTags(rendered))
        std::abort();
    return 0;
}
