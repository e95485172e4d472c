/*
 * Converts a message's reply markup between JSON, a variant map and ReplyMarkup. Reading goes from
 * fromJson() through fromVariantMap(), where the limits on buttons and callback data are applied,
 * so both ways in are bounded alike. toVariantMap() writes the same keys back.
 */
#include "models/replymarkup.h"

#include "messenger/jsonobjectreader.h"

#include <QJsonObject>
#include <QVariantList>

namespace {

const QString kMarkupInputMethodHintsKey = QStringLiteral("inputMethodHints");
const QString kMarkupFlagsKey = QStringLiteral("flags");
const QString kMarkupPlaceholderTextKey = QStringLiteral("placeholderText");
const QString kMarkupCallbackDataKey = QStringLiteral("callbackData");
const QString kMarkupButtonsKey = QStringLiteral("buttons");
const QString kMarkupTextKey = QStringLiteral("text");

// Data over the limit is dropped whole rather than cut, since a shortened value would be a
// different one: 65536 bytes pass, 65537 give an empty array.
QByteArray boundedCallbackData(const QVariant& value)
{
    QByteArray data = value.toByteArray();
    if (data.size() > ReplyMarkup::kMaxCallbackDataSize)
        return {};
    return data;
}

// An Int, as toVariantMap() writes it, is taken directly. Other types are converted, so the string
// "3" gives 3, and what cannot be converted gives 0, no flags.
int flagsFromVariant(const QVariant& value)
{
    if (value.type() == QVariant::Int)
        return value.toInt();
    bool ok = false;
    const int flags = value.toInt(&ok);
    return ok ? flags : 0;
}

}  // namespace

// Empty or unreadable JSON gives a default markup, so a caller cannot tell it from one without any
// settings.
ReplyMarkup ReplyMarkup::fromJson(const QByteArray& json)
{
    if (json.isEmpty())
        return {};
    // Qt's own parser leaks on some repeated keys, which a sender may write.
    const std::optional<QJsonObject> object = Messenger::readJsonObject(json);
    if (!object)
        return {};
    return fromVariantMap(object->toVariantMap());
}

ReplyMarkup ReplyMarkup::fromVariantMap(const QVariantMap& map)
{
    ReplyMarkup markup;
    markup.inputMethodHints = map.value(kMarkupInputMethodHintsKey).toInt();
    markup.flags = flagsFromVariant(map.value(kMarkupFlagsKey));
    markup.placeholderText = map.value(kMarkupPlaceholderTextKey).toString();
    markup.callbackData = boundedCallbackData(map.value(kMarkupCallbackDataKey));
    const auto buttons = map.constFind(kMarkupButtonsKey);
    if (buttons != map.constEnd()) {
        const QVariantList list = buttons->toList();
        // Of 250 buttons the first 100 are kept, in their order. The bound comes before the
        // reserve, so the list's length does not decide how much is allocated.
        const int count = std::min(int(list.size()), kMaxButtons);
        markup.buttons.reserve(count);
        for (int i = 0; i < count; ++i) {
            const QVariantMap button = list.at(i).toMap();
            markup.buttons.append({button.value(kMarkupTextKey).toString(), boundedCallbackData(button.value(kMarkupCallbackDataKey))});
        }
    }
    return markup;
}

QVariantMap ReplyMarkup::toVariantMap() const
{
    QVariantList buttonList;
    buttonList.reserve(buttons.size());
    for (const Button& button : buttons)
        buttonList.append(QVariantMap{{kMarkupTextKey, button.text}, {kMarkupCallbackDataKey, button.callbackData}});
    return {
        {kMarkupInputMethodHintsKey, inputMethodHints},
        {kMarkupFlagsKey, flags},
        {kMarkupPlaceholderTextKey, placeholderText},
        {kMarkupCallbackDataKey, callbackData},
        {kMarkupButtonsKey, buttonList},
    };
}

// The order of the buttons counts: the same buttons in another order make a different markup.
bool ReplyMarkup::operator==(const ReplyMarkup& other) const
{
    return buttons == other.buttons && inputMethodHints == other.inputMethodHints
           && placeholderText == other.placeholderText && callbackData == other.callbackData && flags == other.flags;
}
