/*
 * Turns clicks on info bubbles into analytics events for the core. A slot builds the properties as
 * JSON text with eventProperties, and addEvent hands them with the event type to the manager of
 * the core service. The slot that gets a message id first looks up the bubble's title in the
 * message repository. The JSON is written by hand through two append helpers that share one output
 * string, so the order of the calls is the order of the keys.
 */
#include "services/statisticservice.h"

#include "core/controllers/uifacing/serviceinfogeneratedinterface.h"
#include "core/models/analyticseventtype.h"
#include "models/messageentry.h"
#include "repositories/imessagerepository.h"
#include "serviceregistry.h"
#include "services/coreservice.h"

namespace {

constexpr char kInfoBubbleTitleKey[] = "Infobubble Title";
constexpr char kChannelNameKey[] = "Channel Name";
constexpr char kInfoBubbleTitleContentKey[] = "title";

// A JSON string (RFC 8259): quotes, backslashes and control characters
// escaped, everything else as it is.
void appendStatisticJsonString(QString& out, const QString& value)
{
    // The quotes are added here and not by callers, so keys and values go through the same
    // escaping.
    out += QLatin1Char('"');
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
}

void appendStatisticJsonMember(QString& out, const char* key, const QString& value)
{
    // A size of 1 means that out holds only the opening brace, so the first member gets no comma.
    // The caller must therefore start out with exactly one character.
    if (out.size() > 1)
        out += QLatin1Char(',');
    appendStatisticJsonString(out, QLatin1String(key));
    out += QLatin1Char(':');
    appendStatisticJsonString(out, value);
}

}  // namespace

// Without a core service addEvent finds no manager, so an object made this way reports nothing.
StatisticService::StatisticService(QObject* parent)
    : StatisticService(nullptr, parent)
{
}

StatisticService::StatisticService(std::shared_ptr<CoreService> coreService, QObject* parent)
    : IClientService(parent)
    , coreService_(std::move(coreService))
{
}

StatisticService::~StatisticService() = default;

QString StatisticService::eventProperties(const QString& infoBubbleName, const QString& channelName)
{
    QString json = QStringLiteral("{");
    appendStatisticJsonMember(json, kInfoBubbleTitleKey, infoBubbleName);
    // With "News" and "Daily" the result is {"Infobubble Title":"News","Channel Name":"Daily"};
    // with an empty channel it ends after "News".
    if (!channelName.isEmpty())
        appendStatisticJsonMember(json, kChannelNameKey, channelName);
    json += QLatin1Char('}');
    return json;
}

void StatisticService::infoBubbleClicked(QString infoBubbleName, QString channelName)
{
    addEvent(int(CoreApi::AnalyticsEventType::InfoBubbleClicked), eventProperties(infoBubbleName, channelName));
}

void StatisticService::infoBubbleCommentsClicked(QString infoBubbleName, QString channelName)
{
    addEvent(int(CoreApi::AnalyticsEventType::InfoBubbleCommentsClicked),
             eventProperties(infoBubbleName, channelName));
}

void StatisticService::infoBubbleCommentsClickedByMessageId(qlonglong messageId)
{
    const auto repository = ServiceRegistry::instance().get<IMessageRepository>();
    if (!repository)
        return;
    const QSharedPointer<MessageEntry> entry = repository->cachedMessage(messageId);
    if (!entry)
        return;
    // A message without a title still counts: the value becomes an empty string and the event is
    // sent with it.
    const QString title = entry->content().value(QLatin1String(kInfoBubbleTitleContentKey)).toString();
    addEvent(int(CoreApi::AnalyticsEventType::InfoBubbleCommentsClicked), eventProperties(title, QString()));
}

void StatisticService::addEvent(int type, const QString& properties)
{
    // Asked anew for each event, so no manager pointer is kept between clicks.
    const auto manager = coreService_ ? coreService_->serviceInfoManager() : nullptr;
    if (!manager)
        return;
    manager->addAnalyticsEvent(CoreApi::AnalyticsEventType(type), properties);
}
