// The service notices of chats as the desktop words them: the kind and text
// the core gives, the names of the contacts they name and the details of a
// login from a new device, all from other people. Input: the kind byte, then
// three texts separated by NUL bytes: the sender's display name, the
// notice's text and the new device's name. The rich form may link only to
// contacts and may show no picture, whatever the names and titles hold.
#include "support/fuzzinput.h"

#include "models/servicemessageentry.h"
#include "repositories/contact.h"
#include "repositories/contactrepository.h"
#include "serviceregistry.h"

#include <QGuiApplication>
#include <QLoggingCategory>

#include <cstdlib>

namespace {

ContactRepository* noticeContacts = nullptr;

// The rich form's tags: the contact links and line breaks of the desktop's
// own, nothing a name or title brought.
bool onlyContactLinks(const QString& html)
{
    static const QString link = QStringLiteral("<a href=\"app://contact-details/");
    for (int at = html.indexOf(QLatin1Char('<')); at >= 0; at = html.indexOf(QLatin1Char('<'), at + 1)) {
        const QStringRef rest = html.midRef(at);
        if (rest.startsWith(QLatin1String("</a>")) || rest.startsWith(QLatin1String("<br>"))
            || rest.startsWith(QLatin1String("<br />")))
            continue;
        if (!rest.startsWith(link))
            return false;
        int digits = link.size();
        while (digits < rest.size() && rest.at(digits).isDigit())
            ++digits;
        if (!rest.mid(digits).startsWith(QLatin1String("\">")))
            return false;
    }
    return true;
}

}  // namespace

// Fontconfig, below Qt's text documents, keeps the fonts it looked up past
// the end of the program: a library the client never calls itself.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so.1\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Text documents need the GUI application; it is never torn down (its
    // screens would count as leaks of the end, no input's doing).
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    noticeContacts = new ContactRepository(nullptr);
    ServiceRegistry::instance().add<ContactRepository>(noticeContacts);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const int kind = input.takeByte();
    const QList<QByteArray> parts = input.rest().split('\0');
    const auto part = [&parts](int index) { return index < parts.size() ? QString::fromUtf8(parts[index]) : QString(); };

    const QSharedPointer<Contact> sender = noticeContacts->getContactById(5);
    sender->setDisplayName(part(0));
    sender->setLoaded();
    const QSharedPointer<Contact> member = noticeContacts->getContactById(6);
    member->setDisplayName(part(0) + part(2));
    member->setLoaded();

    MessageEntry::GhostDataType ghost = MessageEntry::GhostDataType::absent(40);
    ghost.type = MessageEntry::Service;
    ghost.serviceType = {CoreApi::APIResult::Ok, kind};
    ghost.text = {CoreApi::APIResult::Ok, part(1)};
    ghost.textEntities = {CoreApi::APIResult::Ok, {}};
    ghost.senderId = {CoreApi::APIResult::Ok, 5};
    ghost.dateTime = {CoreApi::APIResult::Ok, QDateTime(QDate(2026, 3, 4), QTime(14, 5, 30), Qt::UTC)};
    QScopedPointer<MessageEntry> entry(MessageEntry::create(ghost));
    auto* notice = dynamic_cast<ServiceMessageEntry*>(entry.data());
    if (!notice)
        return 0;
    notice->setServiceData(7, part(2), part(1), part(0));
    notice->displayDescription(0);
    if (!onlyContactLinks(notice->displayDescription(ServiceMessageEntry::RichDescription)))
        std::abort();
    return 0;
}
