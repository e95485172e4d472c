/*
 * Collects the type, name, avatar, encryption flag and members of a chat to be started and turns
 * them into a request to the chat service. Changes of type, name or members go through
 * scheduleUpdate, which evaluates inputIsValid again for canCreateChat. accept checks the input
 * once more, dispatches on the type and emits accepted unless the request could not be prepared.
 * The service's answer comes to a result handler, which emits chatOpened on success and then
 * resets the state. Contacts that the repository reports as removed or delisted drop out of the
 * selection.
 */
#include "presenters/newchatpresenter.h"

#include "imageutils.h"
#include "repositories/contactrepository.h"
#include "serviceregistry.h"
#include "services/servicelookup.h"
#include "services/icontactservice.h"

#include "core/components/postfunc.h"
#include "messenger/text/inputvalidators.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcNewChatPresenter, "app.newChatPresenter", QtWarningMsg)

NewChatPresenter::NewChatPresenter(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("NewChatPresenter"));
    // Only these three are connected, because inputIsValid reads neither the avatar nor the
    // encryption flag.
    connect(this, &NewChatPresenter::chatTypeChanged, this, &NewChatPresenter::scheduleUpdate);
    connect(this, &NewChatPresenter::chatNameChanged, this, &NewChatPresenter::scheduleUpdate);
    connect(this, &NewChatPresenter::contactsChanged, this, &NewChatPresenter::scheduleUpdate);
    if (const auto repository = ServiceRegistry::instance().get<ContactRepository>()) {
        connect(repository.get(), &ContactRepository::contactDataChanged, this,
                &NewChatPresenter::onContactDataChanged);
        connect(repository.get(), &ContactRepository::contactRemoved, this, &NewChatPresenter::onContactInvalidated);
    }
}

NewChatPresenter::~NewChatPresenter() = default;

QVariantList NewChatPresenter::contacts() const
{
    QVariantList list;
    list.reserve(contacts_.size());
    for (const qint64 id : contacts_)
        list.append(QVariant::fromValue(Int64(id)));
    return list;
}

bool NewChatPresenter::inputIsValid() const
{
    // Exactly one contact: two selected contacts are refused here, while the same two together
    // with a name make a valid group chat.
    if (chatType_ == SingleChat)
        return contacts_.size() == 1;
    // The name is tested as typed, before sanitizing, so prepareRequest can still refuse a name
    // that passes here.
    return !contacts_.isEmpty() && !chatName_.isEmpty();
}

void NewChatPresenter::scheduleUpdate()
{
    if (updatePending_)
        return;
    updatePending_ = true;
    // Every change of one turn of the event loop gives one evaluation.
    postFunc(this, [this] {
        // Evaluated when the posted call runs, not when the change came in, so intermediate states
        // stay invisible: the type, name and member changes of one resetState end in a single
        // verdict.
        const bool acceptable = inputIsValid();
        if (acceptable != canCreateChat_) {
            canCreateChat_ = acceptable;
            emit canCreateChatChanged(acceptable);
        }
        updatePending_ = false;
    });
}

void NewChatPresenter::setChatType(int type)
{
    if (type == chatType_)
        return;
    // The own account takes one of the 100 places, which leaves 99 for contacts_. A channel with
    // 150 selected contacts keeps the first 99 in the order they were added.
    const int groupMembers = kMaxGroupSize - 1;
    if (chatType_ == Channel && type == GroupChat && contacts_.size() > groupMembers) {
        // Trimmed before chatType_ changes, so that no handler of this switch sees GroupChat
        // together with the oversized list.
        contacts_ = contacts_.mid(0, groupMembers);
        emit contactsChanged();
    }
    chatType_ = type;
    emit chatTypeChanged();
}

void NewChatPresenter::setChatName(QString name)
{
    if (name == chatName_)
        return;
    chatName_ = name;
    emit chatNameChanged();
}

void NewChatPresenter::resetChatName() { setChatName(QString()); }

void NewChatPresenter::setChatAvatarUrl(QUrl url)
{
    if (url == chatAvatarUrl_)
        return;
    chatAvatarUrl_ = url;
    emit chatAvatarUrlChanged();
}

void NewChatPresenter::setEncrypted(bool encrypted)
{
    if (encrypted == encrypted_)
        return;
    encrypted_ = encrypted;
    emit encryptedChanged();
}

void NewChatPresenter::addContact(Int64 contactId)
{
    // Keeps the ids unique, which lets removeContact get by with removeOne.
    if (contacts_.contains(contactId))
        return;
    qCDebug(lcNewChatPresenter) << "add contact" << qint64(contactId);
    contacts_.append(contactId);
    emit contactsChanged();
}

void NewChatPresenter::removeContact(Int64 contactId)
{
    if (!contacts_.contains(contactId))
        return;
    qCDebug(lcNewChatPresenter) << "remove contact" << qint64(contactId);
    contacts_.removeOne(contactId);
    emit contactsChanged();
}

void NewChatPresenter::clearContacts()
{
    // Unlike the setters, this signals even when the list was already empty.
    contacts_.clear();
    emit contactsChanged();
}

void NewChatPresenter::resetState()
{
    // The type goes first. Going to SingleChat never trims the members, so contactsChanged comes
    // once, from clearContacts.
    setChatType(SingleChat);
    resetChatName();
    clearContacts();
}

void NewChatPresenter::reject()
{
    // Emitted before the reset, so directly connected handlers can still read what was entered.
    emit rejected();
    resetState();
}

void NewChatPresenter::accept()
{
    // canCreateChat_ can lag behind the input until the posted update has run, so the input itself
    // is checked again.
    if (!inputIsValid()) {
        qCWarning(lcNewChatPresenter) << "Unable to create chat (invalid input data)";
        return;
    }
    switch (chatType_) {
    case SingleChat:
        openChatWithContact(contacts_.first());
        break;
    case GroupChat:
        // A refused name or an absent chat service ends here without accepted, and the members
        // stay selected for another try.
        if (!createGroupChat())
            return;
        break;
    case Channel:
        if (!createChannel())
            return;
        break;
    default:
        break;
    }
    emit accepted();
}

void NewChatPresenter::openChatWithContact(Int64 contactId)
{
    qCDebug(lcNewChatPresenter) << "open single chat with contact" << qint64(contactId);
    if (IChatService* service = ChatServiceLookup::current())
        service->requestOpenSingleChat(contactId, OpenChatResultDelegate(this, [this](OpenChatResult result, qint64 id) {
                                           onOpenSingleChatResult(result, id);
                                       }));
}

bool NewChatPresenter::prepareRequest(const char* operation, NewChatParameters& request)
{
    const QString sanitized = CoreApi::sanitizeDisplayName(chatName_);
    // Stored before validation, so that the property shows the cleaned name and the request
    // carries the very text that was validated.
    setChatName(sanitized);
    if (CoreApi::validateDisplayName(chatName_) != CoreApi::InputValidator::Ok)
        return false;
    // createGroupChat and createChannel use the current chat service without a null check of their
    // own and rely on this one.
    if (!ChatServiceLookup::current()) {
        qCCritical(lcNewChatPresenter).noquote() << objectName() << operation << "Chat service is not available!";
        return false;
    }
    request.members = contacts_;
    request.name = chatName_;
    request.encrypted = encrypted_;
    // Without an avatar URL both images of the request keep their defaults. The target sizes come
    // from the contact service, with 512x512 and 120x120 as fallbacks when there is none.
    if (!chatAvatarUrl_.isEmpty()) {
        const IContactService* contacts = ContactServiceLookup::current();
        const QSize big = contacts ? contacts->bigAvatarSize() : QSize(512, 512);
        const QSize small = contacts ? contacts->smallAvatarSize() : QSize(120, 120);
        getAvatarsFromUrl(chatAvatarUrl_, big, small, request.bigAvatar, request.smallAvatar);
    }
    return true;
}

bool NewChatPresenter::createGroupChat()
{
    // Names and members stay out of the log.
    qCDebug(lcNewChatPresenter) << "create group chat with" << contacts_.size() << "contacts";
    NewChatParameters request;
    if (!prepareRequest("createGroupChat", request))
        return false;
    ChatServiceLookup::current()->requestCreateGroupChat(
        request, ChatIdDelegate(this, [this](qint64 chatId) { onCreateGroupChatResult(chatId); }));
    return true;
}

bool NewChatPresenter::createChannel()
{
    NewChatParameters request;
    if (!prepareRequest("createChannel", request))
        return false;
    // Channels share the handler of group chats, since both answers consist of a chat id alone.
    ChatServiceLookup::current()->requestCreateChannel(
        request, ChatIdDelegate(this, [this](qint64 chatId) { onCreateGroupChatResult(chatId); }));
    return true;
}

void NewChatPresenter::onCreateGroupChatResult(qint64 chatId)
{
    qCDebug(lcNewChatPresenter) << Q_FUNC_INFO << "chatId:" << chatId;
    // A failed creation answers with no chat.
    if (chatId != 0)
        emit chatOpened(Int64(chatId));
    // The input is dropped after a failure as well, so another attempt starts from an empty single
    // chat; avatar and encryption flag are kept.
    resetState();
}

void NewChatPresenter::onOpenSingleChatResult(OpenChatResult result, qint64 chatId)
{
    qCDebug(lcNewChatPresenter) << Q_FUNC_INFO << "result:" << static_cast<int>(result) << "chatId:" << chatId;
    // Only Opened announces the chat; with any other result the id is just logged, and the state
    // is reset all the same.
    if (result == OpenChatResult::Opened)
        emit chatOpened(Int64(chatId));
    resetState();
}

void NewChatPresenter::onContactDataChanged(QSharedPointer<Contact> contact)
{
    // A contact may still be known to the repository after leaving the contact list. For the
    // member selection that counts as a removal.
    if (contact && !contact->isInContactList())
        onContactInvalidated(contact);
}

void NewChatPresenter::onContactInvalidated(QSharedPointer<Contact> contact)
{
    if (!contact || !contacts_.contains(contact->id()))
        return;
    qCDebug(lcNewChatPresenter) << "Remove invalidated contact" << contact->id() << "from new chat member list.";
    removeContact(contact->id());
}
