#include "models/replymarkup.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantList>

namespace {

const QString kInputMethodHintsKey = QStringLiteral("inputMethodHints");
const QString kFlagsKey = QStringLiteral("flags");
const QString kPlaceholderTextKey = QStringLiteral("placeholderText");
const QString kCallbackDataKey = QStringLiteral("callbackData");
const QString kButtonsKey = QStringLiteral("buttons");
const QString kTextKey = QStringLiteral("text");

QByteArray boundedCallbackData(const QVariant& value)
{
    QByteArray data = value.toByteArray();
    if (data.size() > ReplyMarkup::kMaxCallbackDataSize)
        return {};
    return data;
}

int flagsFromVariant(const QVariant& value)
{
    if (value.type() == QVariant::Int)
        return value.toInt();
    bool ok = false;
    const int flags = value.toInt(&ok);
    return ok ? flags : 0;
}

}  // namespace

ReplyMarkup ReplyMarkup::fromJson(const QByteArray& json)
{
    if (json.isEmpty())
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return {};
    return fromVariantMap(document.object().toVariantMap());
}

ReplyMarkup ReplyMarkup::fromVariantMap(const QVariantMap& map)
{
    ReplyMarkup markup;
    markup.inputMethodHints = map.value(kInputMethodHintsKey).toInt();
    markup.flags = flagsFromVariant(map.value(kFlagsKey));
    markup.placeholderText = map.value(kPlaceholderTextKey).toString();
    markup.callbackData = boundedCallbackData(map.value(kCallbackDataKey));
    const auto buttons = map.constFind(kButtonsKey);
    if (buttons != map.constEnd()) {
        const QVariantList list = buttons->toList();
        const int count = std::min(int(list.size()), kMaxButtons);
        markup.buttons.reserve(count);
        for (int i = 0; i < count; ++i) {
            const QVariantMap button = list.at(i).toMap();
            markup.buttons.append({button.value(kTextKey).toString(), boundedCallbackData(button.value(kCallbackDataKey))});
        }
    }
    return markup;
}

QVariantMap ReplyMarkup::toVariantMap() const
{
    QVariantList buttonList;
    buttonList.reserve(buttons.size());
    for (const Button& button : buttons)
        buttonList.append(QVariantMap{{kTextKey, button.text}, {kCallbackDataKey, button.callbackData}});
    return {
        {kInputMethodHintsKey, inputMethodHints},
        {kFlagsKey, flags},
        {kPlaceholderTextKey, placeholderText},
        {kCallbackDataKey, callbackData},
        {kButtonsKey, buttonList},
    };
}

bool ReplyMarkup::operator==(const ReplyMarkup& other) const
{
    return buttons == other.buttons && inputMethodHints == other.inputMethodHints
           && placeholderText == other.placeholderText && callbackData == other.callbackData && flags == other.flags;
}
