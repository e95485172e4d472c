/*
 * Builds the text of service messages, such as group changes, conference calls and logins from new
 * devices. The kind picks a template at construction and, on each read, which values fill its
 * places. Names are looked up in the contact repository, and one that is not loaded yet is left
 * empty while the message is registered as waiting for it. The filled text is HTML: rich
 * descriptions return it as it is, the others pass it through a text document to get plain text.
 */
#include "models/servicemessageentry.h"

#include "repositories/contact.h"
#include "repositories/contactrepository.h"
#include "repositories/imessagerepository.h"
#include "appinfo.h"
#include "services/applinkservice.h"
#include "serviceregistry.h"

#include <QCoreApplication>
#include <QTextDocument>
#include <QTime>

namespace {

constexpr qint64 kSecondsPerDay = 24 * 60 * 60;

// The places must agree with fillingOfKind(): a kind added here with %1 but not there would show
// the bare "%1". Kind 17 has its place filled right here with the application's name, so it needs
// no filling later.
QString templateOfKind(int kind)
{
    switch (kind) {
    case 3: return QCoreApplication::translate("MessageEntry", "%1 created the group \"%2\"");
    case 4: return QCoreApplication::translate("MessageEntry", "%1 added %2 to the group");
    case 5: return QCoreApplication::translate("MessageEntry", "%1 excluded %2 from the group");
    case 6: return QCoreApplication::translate("MessageEntry", "%1 left the group");
    case 7: return QCoreApplication::translate("MessageEntry", "%1 changed the group name to \"%2\"");
    case 8: return QCoreApplication::translate("MessageEntry", "%1 changed the group picture");
    case 9:
    case 28: return QCoreApplication::translate("MessageEntry", "%1 became the admin");
    case 10: return QCoreApplication::translate("MessageEntry", "%1 closed the group");
    case 11:
    case 31: return QCoreApplication::translate("MessageEntry", "%1 removed you");
    case 12: return QCoreApplication::translate("MessageEntry", "%1 joined the group");
    case 13: return QCoreApplication::translate("MessageEntry", "%1 started a conference call");
    case 14:
        return QCoreApplication::translate("MessageEntry", "Conference call ended at %1") + QLatin1Char('\n')
               + QCoreApplication::translate("MessageEntry", "(duration %2)");
    case 16:
    case 29: return QCoreApplication::translate("MessageEntry", "%1 excluded from admins");
    case 17:
        return QCoreApplication::translate("MessageEntry", "Yours contact joined %1").arg(AppInfo::applicationName());
    case 20: return QCoreApplication::translate("MessageEntry", "%1 took a screenshot");
    case 21:
        return QCoreApplication::translate("MessageEntry",
                                             "Detected a new login into your account from a new device on %1.<br />"
                                             "Device: %2.<br />IP address: %3.");
    case 22: return QCoreApplication::translate("MessageEntry", "%1 created the channel \"%2\"");
    case 23: return QCoreApplication::translate("MessageEntry", "%1 added %2 to the channel");
    case 24: return QCoreApplication::translate("MessageEntry", "%1 excluded %2 from the channel");
    case 25: return QCoreApplication::translate("MessageEntry", "%1 left the channel");
    case 26: return QCoreApplication::translate("MessageEntry", "%1 changed the channel name to \"%2\"");
    case 27: return QCoreApplication::translate("MessageEntry", "%1 changed the channel picture");
    case 30: return QCoreApplication::translate("MessageEntry", "%1 closed the channel");
    case 32: return QCoreApplication::translate("MessageEntry", "%1 joined the channel");
    default: return QCoreApplication::translate("MessageEntry", "Unknown service message type");
    }
}

// Which values go into a template's places. GroupName and Member put the sender in %1 and the name
// or the other contact in %2; Sender fills %1 alone.
enum class Filling { None, GroupName, Member, Sender, Duration, NewDevice };

// Kinds not listed, 17 and unknown ones among them, get None, and their template is returned
// unchanged.
Filling fillingOfKind(int kind)
{
    switch (kind) {
    case 3:
    case 7:
    case 22:
    case 26: return Filling::GroupName;
    case 4:
    case 5:
    case 23:
    case 24: return Filling::Member;
    case 6:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 16:
    case 20:
    case 25:
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
    case 32: return Filling::Sender;
    case 14: return Filling::Duration;
    case 21: return Filling::NewDevice;
    default: return Filling::None;
    }
}

// Service texts carry names other people chose: the conversion to plain
// text loads nothing an image or link in them may name.
class InertTextDocument : public QTextDocument
{
protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// Removes tags and decodes entities, so "Tom &amp; Ann" reads "Tom & Ann" again. One document is
// reused and each call replaces its contents, so calls must not overlap from several threads.
QString plainTextOf(const QString& html)
{
    static InertTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

}  // namespace

ServiceMessageEntry::ServiceMessageEntry(qint64 id, int kind)
    : MessageEntry(id, Service)
    , kind_(kind)
    , template_(templateOfKind(kind))
{
}

ServiceMessageEntry::~ServiceMessageEntry() = default;

// Only stores the values. The text is put together on each read, so the next one has them without
// any refresh here.
void ServiceMessageEntry::setServiceData(qint64 deviceId, const QString& device, const QString& address,
                                         const QString& third)
{
    newDeviceId_ = deviceId;
    newDevice_ = device;
    newDeviceAddress_ = address;
    newDeviceThird_ = third;
}

// Gives an empty string when there is no repository, the id is 0, or the contact is unknown or not
// loaded yet. In the last case a later read finds the name, as nothing of the filled text is kept.
QString ServiceMessageEntry::contactName(qint64 contactId, int flags) const
{
    const auto contacts = ServiceRegistry::instance().get<ContactRepository>();
    if (!contacts || contactId == 0)
        return {};
    const QSharedPointer<::Contact> contact = contacts->getContactById(contactId);
    if (!contact)
        return {};
    if (!contact->isLoaded()) {
        // Registered before the load starts, so even a load that finished at once would find the
        // message waiting.
        if (const auto messages = ServiceRegistry::instance().get<IMessageRepository>())
            messages->addMessageWaitingForContact(contactId, id());
        contacts->load(contact);
        return {};
    }
    // Escaped before it goes into a link or template, because both are HTML: a name such as "<b>"
    // must show as typed and not act as a tag.
    const QString name = contact->displayName().toHtmlEscaped();
    return (flags & RichDescription) ? AppLinkService::makeContactLink(contactId, name) : name;
}

QString ServiceMessageEntry::fillTemplate(int flags) const
{
    switch (fillingOfKind(kind_)) {
    case Filling::GroupName:
        // Both values go into one arg() call, which replaces the places in a single pass. With
        // chained calls, a sender named "%2" would have the group name put into their own name.
        // Rendered text is escaped already, so only unrendered text is escaped here.
        return template_.arg(contactName(senderId(), flags),
                             isTextRendered() ? renderedText() : renderedText().toHtmlEscaped());
    case Filling::Member: {
        bool ok = false;
        // The message's text is the other contact's id in decimal: "42" names contact 42. Text
        // that is no number sets the target to 0 and leaves %2 empty.
        const qint64 target = renderedText().toLongLong(&ok, 10);
        // Noted as a side effect of filling the text, so it is up to date only after a description
        // was made.
        targetContactId_ = ok ? target : 0;
        return template_.arg(contactName(senderId(), flags), ok ? contactName(target, flags) : QString());
    }
    case Filling::Sender:
        return template_.arg(contactName(senderId(), flags));
    case Filling::Duration: {
        bool ok = false;
        // Text that is no number and negative values both count as 0 seconds.
        const qint64 seconds = std::max<qint64>(textOriginal().toLongLong(&ok, 10), 0);
        // QTime wraps at midnight, so 90000 seconds would read 01:00:00; from a full day on the
        // duration is left empty instead. 3725 seconds give 01:02:05. The bound also keeps the
        // cast to int in range.
        const QString duration = seconds < kSecondsPerDay
                                     ? QTime(0, 0).addSecs(int(ok ? seconds : 0)).toString(QStringLiteral("HH:mm:ss"))
                                     : QString();
        return template_.arg(dateTime().time().toString(QStringLiteral("HH:mm")), duration);
    }
    case Filling::NewDevice: {
        const QString when =
            dateTime().toLocalTime().toString(Qt::TextDate) + QLatin1Char(' ') + dateTime().timeZoneAbbreviation();
        // The device and address are not written by this program, so they are escaped like names
        // before joining the template's own <br /> tags.
        return template_.arg(when.toHtmlEscaped(), newDevice_.toHtmlEscaped(), newDeviceAddress_.toHtmlEscaped());
    }
    case Filling::None:
        break;
    }
    return template_;
}

// Without RichDescription, names are filled in without links and the result is then turned into
// plain text, which also undoes the escaping.
QString ServiceMessageEntry::displayDescription(int flags) const
{
    const QString html = fillTemplate(flags);
    return (flags & RichDescription) ? html : plainTextOf(html);
}

QString ServiceMessageEntry::text() const
{
    return displayDescription(0);
}

QVariantMap ServiceMessageEntry::content() const
{
    // The other kinds are filled from the entry's own fields and the contact repository, so
    // loading is asked for this kind alone. It comes before the text is made, so details that are
    // there by then are included.
    if (kind_ == kNewDeviceKind)
        const_cast<ServiceMessageEntry*>(this)->load();
    return {{QStringLiteral("serviceMessage"), displayDescription(RichDescription)}};
}
