/*
 * Applies downloaded service messages to the user's contacts, chats and message list. Each message
 * becomes a notice whose mime type is mapped to a numeric code, and the code selects the account,
 * group or missed call handler. A handler reads the payload fields in their fixed order, checks
 * who sent them, then calls the contacts converter or emits a signal on the owning model. Chat
 * entries are stored at once or by a continuation handed over with the signal, which therefore
 * copies what it needs and watches that the helper still exists. The last service message id of
 * the chat is recorded as its read position.
 */
#include "core/models/usermessagesmodelservicemessagehelper.h"

#include "core/models/servicemessagepayloadreader.h"
#include "core/models/usermessagesmodel.h"
#include "core/utils/servicemessagetypes.h"
#include "frontdeployment.h"
#include "messenger/datadeserializer.h"
#include "messenger/dataserializer.h"
#include "messenger/recordserialization.h"
#include "messenger/serializedchatmessagedata_v2.h"

#include <QMap>
#include <QPointer>
#include <QThread>

#include <utility>

namespace {

constexpr char kServiceHelperTypePrefix[] = "com.zorvek.service.";

// Joins the common prefix and a suffix, so "groupchat.created" gives
// "com.zorvek.service.groupchat.created". These are the types written into stored chat entries,
// while incoming types are mapped by serviceMessageTypeCode.
QString serviceHelperType(const char* suffix)
{
    return QLatin1String(kServiceHelperTypePrefix) + QLatin1String(suffix);
}

}  // namespace

// Working data of one processServiceMessage call, shared by the handlers. It keeps a reference to
// the caller's message, so it must not outlive that call; continuations capture copies of single
// fields instead of the notice.
struct UserMessagesModelServiceMessageHelper::Notice
{
    explicit Notice(const CoreApi::ApiV2::DownloadedMessage& source)
        : message(source)
    {
    }

    const CoreApi::ApiV2::DownloadedMessage& message;
    // Stays 0 for a mime type that is not known, which the dispatcher logs as an error.
    int code = 0;
    QString mimeTypeText;
    QByteArray payload;
    QDateTime date;
    int outgoing = 0;
    // Null unless the message is to be added to a chat. storeEntry accepts null, so handlers may
    // call it without asking first.
    EntryPtr entry;
    bool addToChat = false;
    bool announce = false;
    QByteArray myHash;
    qint64 myDeviceId = 0;

    const QByteArray& sender() const { return message.senderId; }
    // An unknown own hash never matches. Without the emptiness test, a message with an empty
    // sender would count as the account's own while the hash is missing, and would pass the checks
    // built on this.
    bool fromMe() const { return !myHash.isEmpty() && message.senderId == myHash; }
};

namespace {

// Place in the settings where acceptDeviceBot keeps the hash it has learned, written as hex text.
const QString kDeviceBotSettingsSection = QStringLiteral("ServiceMessages");
const QString kDeviceBotSettingsKey = QStringLiteral("DeviceBotLoginHash");

}  // namespace

// The owner is kept as a plain pointer and used without a null check, so it must be valid for as
// long as messages are processed or continuations can still run.
UserMessagesModelServiceMessageHelper::UserMessagesModelServiceMessageHelper(
    ChatInfoProvider chatInfo, std::shared_ptr<ContactIdHashConverterInterface> contacts,
    std::shared_ptr<MessageApi> messageApi, UserMessagesModel* owner)
    : chatInfo_(std::move(chatInfo))
    , contacts_(std::move(contacts))
    , messageApi_(std::move(messageApi))
    , owner_(owner)
    , deviceBotLoginHash_(QByteArray::fromHex(QByteArrayLiteral(ZORVEK_DEVICE_BOT_LOGIN_HASH)))
{
    setObjectName(QStringLiteral("UserMessagesModelServiceMessageHelper"));
}

// Entry point for one message. The handled flag starts as true and is set to false only by some
// group codes, after their sender check has passed, so a refused message leaves it true. The
// handlers return nothing; refusals are only logged.
void UserMessagesModelServiceMessageHelper::processServiceMessage(const CoreApi::ApiV2::DownloadedMessage& message,
                                                                  bool* handled, bool addToChat, bool announce,
                                                                  bool applyToChats)
{
    Notice notice(message);
    notice.mimeTypeText = QString::fromLatin1(message.attributes.mimeType);
    notice.myHash = contacts_->getMyHash();
    notice.myDeviceId = contacts_->getMyDeviceHash();
    // The value 2 marks a message of the own account and 0 one from somebody else. Code 28 stores
    // it as the entry's direction, and a missed call also passes it on as a CoreApi::MessageType.
    notice.outgoing = notice.fromMe() ? 2 : 0;
    // The message id doubles as a timestamp in microseconds. Id 1700000000123456 divided by 1000
    // gives 1700000000123 milliseconds since the epoch. Dividing as unsigned keeps the result
    // within the signed range even when the top bit is set.
    notice.date = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(static_cast<quint64>(message.messageId) / 1000));
    notice.payload = message.attributes.text;
    // A single zero byte stands for no text. It is dropped here so that the readers and the codes
    // that store the payload as text see an empty payload.
    if (notice.payload.size() == 1 && notice.payload.at(0) == '\0')
        notice.payload.clear();
    notice.addToChat = addToChat;
    notice.announce = announce;

    // Payloads carry address books, vCards and addresses: only their length is logged.
    qCDebug(lcUserMessagesModel).noquote() << objectName() << "UserMessagesModelServiceMessageHelper::processServiceMessage"
                                           << "payload length:" << notice.payload.size() << notice.mimeTypeText;
    // Gives the handlers a valid target when the caller passes null, as processGroupNotice writes
    // through the pointer without a check.
    bool localHandled = true;
    if (!handled)
        handled = &localHandled;
    *handled = true;

    // Only the identifying fields are filled here. Chat, payload, type and date depend on the code
    // and are set by the handler just before the entry is added.
    if (addToChat) {
        notice.entry = std::make_shared<UserMessagesModelInterface::SeviceMessageData>();
        notice.entry->senderMessageId = message.senderMessageId;
        notice.entry->serverMessageId = message.serverMessageId;
        notice.entry->senderHash = message.senderId;
        notice.entry->serviceMessageId = message.serviceMessageId;
        // The provider can return null, so the result is tested at each use. Holding the shared
        // pointer keeps the object alive while it is being queried.
        std::shared_ptr<ChatInfoInterface> info = chatInfo_.get();
        // For a message that refers to a hidden chat, the entry carries no server message id. The
        // chat number in the message is the server's and has to be translated to the local id
        // before isChatHidden is asked.
        if (info && message.fileValue5 != 0 && info->isChatHidden(info->getGroupChatId(message.fileValue5)))
            notice.entry->serverMessageId = 0;
    }

    // Cleared only by an accepted code 9, whose continuation stores the position itself after
    // adding the entry.
    bool keepReadPosition = true;
    notice.code = CoreApi::serviceMessageTypeCode(message.attributes.mimeType);
    switch (notice.code) {
    // These two codes need no action beyond moving the read position below.
    case 4:
    case 10:
        break;
    case 1:
    case 2:
    case 3:
    case 6:
    case 7:
    case 8:
    case 9:
    case 11:
    case 22:
    case 24:
    case 32:
    case 33:
        processAccountNotice(notice, keepReadPosition);
        break;
    case 27:
        processMissedCall(notice);
        break;
    case 0:
        qCCritical(lcUserMessagesModel).noquote()
            << objectName() << ">>>>>>>>> Unknown service message! mimeType:" << notice.mimeTypeText;
        break;
    // Codes that processGroupNotice does not list either end in its empty default branch, so a new
    // code has to be added to one of the handlers to have an effect.
    default:
        processGroupNotice(notice, handled, applyToChats);
        break;
    }
    // Refused and unknown messages reach this point too, so they also move the position. It does
    // not wait for continuations, which may run later.
    if (keepReadPosition)
        storeReadPosition(message);
}

// --- the account, its contacts and its other devices -------------------------------

void UserMessagesModelServiceMessageHelper::processAccountNotice(const Notice& notice, bool& keepReadPosition)
{
    const CoreApi::ApiV2::DownloadedMessage& message = notice.message;
    ServiceMessagePayloadReader in(notice.payload);
    switch (notice.code) {
    // A profile may be changed by the account itself, from another device, or by the user it
    // belongs to. Any other sender is refused.
    case 1: {
        const QByteArray userHash = in.bytes();
        const QByteArray vCard = in.bytes();
        const qint64 deviceId = in.int64();
        if (deviceId == notice.myDeviceId)
            return;
        if (!notice.fromMe() && notice.sender() != userHash)
            return refuse(notice, "profile of another user");
        contacts_->onProfileUpdatedV2(userHash, vCard);
        return;
    }
    case 2: {
        // The first field is skipped to reach the device id.
        in.bytes();
        const qint64 deviceId = in.int64();
        if (deviceId == notice.myDeviceId)
            return;
        if (!notice.fromMe())
            return refuse(notice, "not from the account");
        contacts_->onContactUpdatedOnOtherDevice();
        return;
    }
    case 3:
        if (!notice.fromMe())
            return refuse(notice, "not from the account");
        contacts_->onContactListImported();
        return;
    // The payload lists message ids without their authors, so each is paired with the sender: ids
    // 5 and 9 from A become (A, 5) and (A, 9). Such a notice can therefore only reach the sender's
    // own messages.
    case 6: {
        in.int64();
        in.boolean();
        QList<QPair<QByteArray, qint64>> pairs;
        for (const qint64 id : in.int64List())
            pairs.append(qMakePair(notice.sender(), id));
        qCDebug(lcUserMessagesModel).noquote() << objectName() << "processServiceMessage" << notice.code;
        removeBySender(notice, pairs);
        return;
    }
    case 7:
        qCDebug(lcUserMessagesModel).noquote() << objectName() << "processServiceMessage" << notice.code;
        // Here the payload names the author of each message itself, so the pairs may point at
        // other people's messages. removeBySender decides for each one whether the sender may
        // remove it.
        removeBySender(notice, in.senderMessageIdList());
        return;
    case 8: {
        const QByteArray contactHash = in.bytes();
        qCDebug(lcUserMessagesModel).noquote() << objectName() << Q_FUNC_INFO << notice.code;
        if (!notice.fromMe())
            return refuse(notice, "not from the account");
        emit owner_->callbackSingleChatMessagesDeletedByServiceMessage(contactHash);
        return;
    }
    case 9: {
        const QByteArray joinedHash = in.bytes();
        const QByteArray vCard = in.bytes();
        qCDebug(lcUserMessagesModel).noquote() << objectName() << "processServiceMessage" << notice.code
                                               << "joined:" << joinedHash.toHex();
        if (joinedHash.isEmpty())
            return;
        if (!notice.fromMe() && notice.sender() != joinedHash)
            return refuse(notice, "joined user is not the sender");
        // Set only after the checks, so an empty or refused notice still has its position stored
        // by processServiceMessage. From here on the continuation is in charge of it.
        keepReadPosition = false;
        contacts_->onUserJoinedMessenger(joinedHash, vCard);
        QPointer<UserMessagesModelServiceMessageHelper> self(this);
        const EntryPtr entry = notice.entry;
        // A full copy is needed because the notice only refers to the caller's message, which may
        // be gone when the continuation runs.
        const CoreApi::ApiV2::DownloadedMessage copy = message;
        const QDateTime date = notice.date;
        const bool announce = notice.announce;
        emit owner_->callbackUserJoinedMessengerServiceMessageRecieved(
            joinedHash, [self, entry, copy, date, announce, joinedHash]() {
                // The continuation may run after the helper has been destroyed. Without an entry
                // there is nothing to show in a chat.
                if (!self || !entry)
                    return;
                std::shared_ptr<ChatInfoInterface> info = self->chatInfo_.get();
                // Required as an output argument by the lookup; its value is not used here.
                bool created = false;
                const qint64 chatId = info ? info->getSingleChatIdByLoginHash(joinedHash, created) : 0;
                self->storeEntry(entry, chatId, self->contactNumber(joinedHash),
                                 serviceHelperType("user.joined.messenger"), joinedHash, date, announce);
                self->storeReadPosition(copy);
            });
        return;
    }
    case 11: {
        // Three fields come before the device id and are read only to get past them.
        in.bytes();
        in.bytes();
        in.bytes();
        const qint64 deviceId = in.int64();
        // The device's name and address stay out of the log.
        qCDebug(lcUserMessagesModel).noquote()
            << objectName() << "processServiceMessage" << "NewDeviceAuthorized from device:" << deviceId
            << "this device:" << notice.myDeviceId << QThread::currentThread()->objectName();
        if (deviceId == notice.myDeviceId)
            return;
        // This call can learn the sender as the device bot, so it must come after the test for
        // this device. Swapped, a notice about this very device could already fix which sender is
        // accepted.
        if (!acceptDeviceBot(notice.sender()))
            return refuse(notice, "not from the device bot");
        QPointer<UserMessagesModelServiceMessageHelper> self(this);
        const EntryPtr entry = notice.entry;
        const QByteArray sender = notice.sender();
        // The whole payload is stored, not a single field. Base64 lets its binary content survive
        // in the entry's text field.
        const QString payload = QString::fromLatin1(notice.payload.toBase64());
        const QDateTime date = notice.date;
        emit owner_->callbackNewDeviceAuthorized(sender, [self, entry, sender, payload, date]() {
            if (!self || !entry)
                return;
            std::shared_ptr<ChatInfoInterface> info = self->chatInfo_.get();
            bool created = false;
            const qint64 chatId = info ? info->getSingleChatIdByLoginHash(sender, created) : 0;
            // storeEntry does not touch this flag, so it has to be set before the entry is added.
            // The entry is announced whatever the caller asked for.
            entry->received = true;
            self->storeEntry(entry, chatId, payload, serviceHelperType("newdeviceauthorized"), sender, date, true);
        });
        return;
    }
    case 22: {
        const qint64 chatServerId = in.int64();
        qCDebug(lcUserMessagesModel).noquote() << objectName() << "processServiceMessage" << notice.code
                                               << "chatId:" << chatServerId;
        if (!notice.fromMe())
            return refuse(notice, "not from the account");
        // Passes on the server's chat id, whereas code 24 below translates it to the local id
        // first.
        emit owner_->callbackGroupChatDeletedByServiceMessage(chatServerId);
        return;
    }
    case 24: {
        const qint64 idOnServer = in.int64();
        const bool muted = in.boolean();
        const qint64 chatId = chatOf(idOnServer);
        qCDebug(lcUserMessagesModel).noquote()
            << objectName() << "GroupChatMuteChanged" << idOnServer << chatId << muted;
        if (!notice.fromMe())
            return refuse(notice, "not from the account");
        emit owner_->callbackGroupChatMuteChanged(chatId, muted);
        return;
    }
    case 32: {
        // Two fields are skipped to reach the session id and the address book data.
        in.bytes();
        in.int64();
        const qint64 sessionId = in.int64();
        const QList<QByteArray> data = in.bytesList();
        if (!notice.fromMe())
            return refuse(notice, "not from the account");
        QPointer<UserMessagesModelServiceMessageHelper> self(this);
        // Copied out of the message because the continuation may run after the message is gone.
        const qint64 chatIdOnServer = message.chatId;
        const QString serviceMessageId = message.serviceMessageId;
        contacts_->onImportContactsFromAddressbookData(sessionId, data, [self, chatIdOnServer, serviceMessageId]() {
            if (!self || serviceMessageId.isEmpty())
                return;
            if (std::shared_ptr<ChatInfoInterface> info = self->chatInfo_.get())
                info->setChatLastServiceMessageId(info->getGroupChatId(chatIdOnServer), serviceMessageId);
        });
        return;
    }
    case 33:
        // Code 33 has no separate device field to read, so the echo of an edit made on this device
        // is recognised by the device hash of the message itself.
        if (notice.fromMe() && message.senderDevHash == notice.myDeviceId)
            return;
        if (!editNamesSender(notice))
            return refuse(notice, "edited message of another sender");
        // The payload is forwarded as raw bytes. editNamesSender parsed it only to compare the
        // author, and its result is not reused.
        emit owner_->callbackMessageEditedRawData(message.chatId, notice.payload);
        return;
    default:
        return;
    }
}

// --- group chats, calls and screenshots ---------------------------------------------

void UserMessagesModelServiceMessageHelper::processGroupNotice(const Notice& notice, bool* handled,
                                                               bool applyToChats)
{
    const CoreApi::ApiV2::DownloadedMessage& message = notice.message;
    // These names refer into the notice. Capturing such a reference by value copies the object
    // behind it, so the continuations below stay independent of the notice.
    const QByteArray& sender = notice.sender();
    const EntryPtr& entry = notice.entry;
    const QDateTime& date = notice.date;
    const bool announce = notice.announce;
    QPointer<UserMessagesModelServiceMessageHelper> self(this);
    ServiceMessagePayloadReader in(notice.payload);

    // The chat information of codes 12, 15 and 31, up to the referrer.
    auto readChatInfo = [&in, &date](QByteArray& hash, qint64& idOnServer) {
        ChatInfoParams params;
        hash = in.bytes();
        idOnServer = in.int64();
        params.chatName = in.text();
        params.image = in.bytes();
        params.members = in.memberList();
        params.properties = in.int64();
        params.parentUrl = in.bytes();
        params.referrer = in.bytes();
        params.date = date;
        return params;
    };

    switch (notice.code) {
    case 5: {
        const qint64 groupId = in.int64();
        const QByteArray takerHash = in.bytes();
        const QByteArray mateHash = in.bytes();
        if (takerHash != sender)
            return refuse(notice, "taker is not the sender");
        if (entry) {
            qint64 chatId = 0;
            // A group id of 0 means the screenshot was taken in a single chat, which is then found
            // through the other person's hash.
            if (groupId != 0) {
                chatId = chatOf(groupId);
            } else if (std::shared_ptr<ChatInfoInterface> info = chatInfo_.get()) {
                bool created = false;
                chatId = info->getSingleChatIdByLoginHash(mateHash, created);
            }
            storeEntry(entry, chatId, contactNumber(takerHash), serviceHelperType("screenshot.taken"), takerHash,
                       date, announce);
        }
        qCDebug(lcUserMessagesModel).noquote() << objectName() << "processServiceMessage" << notice.code
                                               << "; user: " << takerHash.toHex() << "server group id: " << groupId;
        // Emitted even without an entry, with the server's group id and not the local chat id.
        emit owner_->callbackScreenshotTaken(groupId, takerHash, mateHash, date);
        return;
    }
    case 12: {
        QByteArray creatorHash;
        qint64 idOnServer = 0;
        const ChatInfoParams params = readChatInfo(creatorHash, idOnServer);
        qCDebug(lcUserMessagesModel).noquote()
            << objectName() << "processServiceMessage" << notice.code << "; members: " << params.members.size()
            << params.parentUrl << params.referrer;
        if (creatorHash != sender)
            return refuse(notice, "creator is not the sender");
        *handled = false;
        if (!applyToChats)
            return;
        const QString chatName = params.chatName;
        emit owner_->callbackCreatedV2(idOnServer, creatorHash, params,
                                       [self, entry, idOnServer, chatName, creatorHash, date, announce]() {
                                           if (!self || !entry)
                                               return;
                                           // The local chat id is looked up when the continuation
                                           // runs and not before the signal, since a chat that is
                                           // just being created may not have a local id until
                                           // then.
                                           self->storeEntry(entry, self->chatOf(idOnServer), chatName,
                                                            serviceHelperType("groupchat.created"), creatorHash,
                                                            date, announce);
                                       });
        return;
    }
    case 13: {
        const QByteArray initiatorHash = in.bytes();
        const qint64 idOnServer = in.int64();
        const QByteArray addedHash = in.bytes();
        const QByteArray addedDescription = in.bytes();
        qCDebug(lcUserMessagesModel).noquote() << objectName() << "processServiceMessage" << notice.code
                                               << "; new user: " << addedHash.toHex();
        if (initiatorHash != sender)
            return refuse(notice, "initiator is not the sender");
        *handled = false;
        if (!applyToChats)
            return;
        emit owner_->callbackUserAdded(
            idOnServer, initiatorHash, addedHash, QString::fromUtf8(addedDescription), date,
            [self, entry, idOnServer, addedHash, initiatorHash, date, announce]() {
                if (!self || !entry)
                    return;
                // The payload is the contact number of the added user, while the author is the one
                // who added them.
                self->storeEntry(entry, self->chatOf(idOnServer), self->contactNumber(addedHash),
                                 serviceHelperType("groupchat.useradded"), initiatorHash, date, announce);
            },
            false);
        return;
    }
    case 14: {
        const QByteArray initiatorHash = in.bytes();
        const qint64 idOnServer = in.int64();
        const QByteArray removedHash = in.bytes();
        if (initiatorHash != sender)
            return refuse(notice, "initiator is not the sender");
        // The entry is stored before the signal and even when applyToChats is false. With a null
        // entry this call does nothing.
        storeEntry(entry, chatOf(idOnServer), contactNumber(removedHash), serviceHelperType("groupchat.userexcluded"),
                   initiatorHash, date, announce);
        if (applyToChats)
            emit owner_->callbackUserRemoved(idOnServer, initiatorHash, removedHash, date);
        return;
    }
    case 15: {
        QByteArray addedHash;
        qint64 idOnServer = 0;
        ChatInfoParams params = readChatInfo(addedHash, idOnServer);
        // Skips one field that lies between the shared chat information and the first message ids.
        in.int64();
        const qint64 firstMessageId = in.int64();
        const QString firstServiceMessage = QString::fromUtf8(in.bytes());
        params.temporary = in.boolean();
        qCDebug(lcUserMessagesModel).noquote()
            << objectName() << "processServiceMessage" << notice.code << "; members: " << params.members.size();
        if (addedHash != sender)
            return refuse(notice, "adder is not the sender");
        *handled = false;
        if (!applyToChats)
            return;
        emit owner_->callbackYouAdded(idOnServer, addedHash, params,
                                      [self, idOnServer, firstMessageId, firstServiceMessage]() {
                                          if (!self)
                                              return;
                                          // No chat entry is made for this code. The continuation
                                          // records where the history of the chat starts for this
                                          // account, again looking up the local id only once it
                                          // runs.
                                          if (std::shared_ptr<ChatInfoInterface> info = self->chatInfo_.get())
                                              info->setChatFirstMessages(ChatFirstMessagesInfo{
                                                  self->chatOf(idOnServer), firstMessageId, firstServiceMessage});
                                      });
        return;
    }
    case 16: {
        const QByteArray initiatorHash = in.bytes();
        const qint64 idOnServer = in.int64();
        std::shared_ptr<ChatInfoInterface> info = chatInfo_.get();
        qCDebug(lcUserMessagesModel).noquote() << objectName() << "processServiceMessage" << notice.code
                                               << "single:" << (info && info->isChatSingle(idOnServer));
        if (initiatorHash != sender)
            return refuse(notice, "initiator is not the sender");
        // The excluded user is this account, so its own contact number is the payload. The entry
        // is announced whatever the caller asked for.
        storeEntry(entry, chatOf(idOnServer), QString::number(contacts_->getMyContactId()),
                   serviceHelperType("groupchat.youareexcluded"), initiatorHash, date, true);
        if (applyToChats)
            emit owner_->callbackExcluded(idOnServer, initiatorHash, date);
        return;
    }
    case 17:
        // This code reads nothing from the payload: both the chat and the user who joined come
        // from the message itself.
        storeEntry(entry, chatOf(message.chatId), contactNumber(sender), serviceHelperType("groupchat.accepted"),
                   sender, date, announce);
        if (applyToChats)
            emit owner_->callbackUserJoined(message.chatId, sender, date);
        return;
    case 18: {
        const QByteArray leavedHash = in.bytes();
        const qint64 idOnServer = in.int64();
        const qint64 deviceId = in.int64();
        qCDebug(lcUserMessagesModel).noquote() << objectName() << "processServiceMessage" << notice.code
                                               << "left:" << leavedHash.toHex() << "device:" << deviceId;
        if (leavedHash != sender)
            return refuse(notice, "leaver is not the sender");
        // Three cases follow. Another user leaving gives an entry and a signal; the account
        // leaving on another device gives only the signal; the account leaving on this device
        // gives neither.
        const bool own = leavedHash == notice.myHash;
        const bool ownDevice = own && deviceId == notice.myDeviceId;
        if (!own)
            storeEntry(entry, chatOf(idOnServer), contactNumber(leavedHash), serviceHelperType("groupchat.userexit"),
                       leavedHash, date, announce);
        if (applyToChats && !ownDevice)
            emit owner_->callbackLeaved(idOnServer, leavedHash, date);
        return;
    }
    case 19:
    case 20: {
        const QByteArray memberHash = in.bytes();
        const qint64 idOnServer = in.int64();
        QList<QPair<QByteArray, quint8>> membersNotAdmin;
        // Only the assignment carries a list of member roles. For code 20 the list stays empty and
        // is passed on like that.
        if (notice.code == 19)
            membersNotAdmin = in.memberRoleList();
        // The hash in the payload names the member whose rights change, not the one who acts, so
        // it cannot be compared with the sender. The sender has to be an admin of the chat
        // instead.
        if (!isAdmin(idOnServer, sender))
            return refuse(notice, "sender is no admin");
        *handled = false;
        const qint64 chatIdOnServer = message.chatId;
        const QString type =
            serviceHelperType(notice.code == 19 ? "groupchat.admin.assigned" : "groupchat.admin.unassigned");
        emit owner_->callbackSetRights(
            idOnServer, sender, memberHash, notice.code == 19 ? CoreApi::ChatMemberAdmin : CoreApi::ChatMemberUser,
            date,
            [self, entry, chatIdOnServer, memberHash, type, date, announce]() {
                if (!self || !entry)
                    return;
                self->storeEntry(entry, self->chatOf(chatIdOnServer), self->contactNumber(memberHash), type,
                                 memberHash, date, announce);
            },
            membersNotAdmin);
        return;
    }
    case 21: {
        const QByteArray initiatorHash = in.bytes();
        const qint64 idOnServer = in.int64();
        // Closing a chat needs both: the sender must be the initiator named in the payload and
        // also an admin of that chat.
        if (initiatorHash != sender || !isAdmin(idOnServer, sender))
            return refuse(notice, "initiator is not the sender or no admin");
        if (applyToChats)
            emit owner_->callbackClosed(idOnServer, initiatorHash, date);
        return;
    }
    case 23: {
        const qint64 chatServerId = in.int64();
        in.bytes();
        qCDebug(lcUserMessagesModel).noquote() << objectName() << "processServiceMessage" << notice.code
                                               << "chatId:" << chatServerId;
        if (!isAdmin(chatServerId, sender))
            return refuse(notice, "sender is no admin");
        emit owner_->callbackGroupChatDeletedByAdminServiceMessage(chatServerId);
        return;
    }
    case 25: {
        const QByteArray initiatorHash = in.bytes();
        const qint64 idOnServer = in.int64();
        const QString newName = QString::fromUtf8(in.bytes());
        qCDebug(lcUserMessagesModel).noquote() << objectName() << "processServiceMessage" << notice.code
                                               << "; new name: " << newName.size();
        if (initiatorHash != sender)
            return refuse(notice, "initiator is not the sender");
        // The entry's payload is the new name itself, while the log line above gives only its
        // length.
        storeEntry(entry, chatOf(idOnServer), newName, serviceHelperType("groupchat.namechanged"), initiatorHash,
                   date, announce);
        if (applyToChats)
            emit owner_->callbackNameChanged(idOnServer, initiatorHash, newName, date);
        return;
    }
    case 26: {
        const QByteArray initiatorHash = in.bytes();
        const qint64 idOnServer = in.int64();
        const QByteArray avatar = in.bytes();
        qCDebug(lcUserMessagesModel).noquote() << objectName() << "processServiceMessage" << notice.code
                                               << "server chatId" << idOnServer << "newGroupAvatar.size"
                                               << avatar.size();
        if (initiatorHash != sender)
            return refuse(notice, "initiator is not the sender");
        storeEntry(entry, chatOf(idOnServer), contactNumber(initiatorHash),
                   serviceHelperType("groupchat.avatarchanged"), initiatorHash, date, announce);
        if (applyToChats)
            emit owner_->callbackAvatarChanged(idOnServer, initiatorHash, avatar, date);
        return;
    }
    case 28:
        // Direction and received flag are set before storeEntry, which leaves them alone and adds
        // the entry at once. The payload and the original mime type are stored unchanged.
        if (entry) {
            entry->direction = notice.outgoing;
            entry->received = true;
            storeEntry(entry, chatOf(message.chatId), QString::fromUtf8(notice.payload), notice.mimeTypeText, sender,
                       date, announce);
        }
        return;
    case 29: {
        const qint64 chatIdOnServer = in.int64();
        const qint32 value = in.int32();
        *handled = false;
        // Filled by hand because this entry has no author: storeEntry would set a contact id
        // looked up from a hash, while here it is 0. The direction is 3, unlike the 0 or 2 of a
        // notice.
        if (entry) {
            entry->chatId = chatOf(chatIdOnServer);
            entry->payload = QString::number(value);
            entry->mimeType = serviceHelperType("groupchat.callended");
            entry->senderContactId = 0;
            entry->direction = 3;
            entry->received = true;
            entry->date = date;
            entry->announce = announce;
            owner_->addChatServiceMessage(entry);
        }
        return;
    }
    case 31: {
        QByteArray creatorHash;
        qint64 idOnServer = 0;
        ChatInfoParams params = readChatInfo(creatorHash, idOnServer);
        in.int64();
        params.temporary = in.boolean();
        if (!notice.fromMe())
            return refuse(notice, "not from the account");
        if (!applyToChats)
            return;
        const QByteArray parentUrl = params.parentUrl;
        const QByteArray referrer = params.referrer;
        // The continuation only logs, so it takes a copy of the name and needs no pointer to the
        // helper.
        const QString name = objectName();
        emit owner_->callbackCreatedV2(idOnServer, creatorHash, params, [name, parentUrl, referrer]() {
            qCDebug(lcUserMessagesModel).noquote()
                << name
                << "UserMessagesModelServiceMessageHelper::processServiceMessage: GroupChatJoined service message "
                   "successfully processed, parentUrl: "
                << parentUrl << " referer: " << referrer;
        });
        return;
    }
    default:
        return;
    }
}

// Finds the chat the call belongs to, then lets the receiver of the signal decide when the entry
// is stored. Nothing happens when there is no chat information or no chat can be found.
void UserMessagesModelServiceMessageHelper::processMissedCall(const Notice& notice)
{
    const CoreApi::ApiV2::DownloadedMessage& message = notice.message;
    std::shared_ptr<ChatInfoInterface> info = chatInfo_.get();
    if (!info)
        return;
    qint64 chatId = 0;
    bool created = false;
    // The chat is chosen in this order: the group named in the message; for a call from somebody
    // else, the single chat with the sender; for the account's own call, the single chat with the
    // other receiver. An own call without such a receiver is logged and dropped.
    if (message.chatId != 0) {
        chatId = chatOf(message.chatId);
    } else if (contacts_->getContactIdByHash(message.senderId) != contacts_->getMyContactId()) {
        chatId = info->getSingleChatIdByLoginHash(message.senderId, created);
    } else if (const QByteArray peer = UserMessagesModel::ownMessagePeer(message.receivers, message.senderId);
               !peer.isEmpty()) {
        chatId = info->getSingleChatIdByLoginHash(peer, created);
    } else {
        qCWarning(lcUserMessagesModel).noquote()
            << objectName() << "processServiceMessage, single chat message, but receiverLogins.size()=="
            << message.receivers.size();
        return;
    }
    if (chatId == 0)
        return;

    QPointer<UserMessagesModelServiceMessageHelper> self(this);
    // Unlike other codes, this one makes an entry even when none was requested, because the
    // continuation always needs one to fill.
    EntryPtr entry = notice.entry ? notice.entry : std::make_shared<UserMessagesModelInterface::SeviceMessageData>();
    const QString payload = QString::fromUtf8(notice.payload);
    const int outgoing = notice.outgoing;
    const QString mimeType = notice.mimeTypeText;
    const QByteArray sender = message.senderId;
    const QDateTime date = notice.date;
    const bool announce = notice.announce;
    emit owner_->callbackVoiceCallService(
        chatId, payload, date, static_cast<CoreApi::MessageType>(outgoing),
        [self, entry, chatId, payload, outgoing, mimeType, sender, date, announce](std::function<void(qint64)> cb) {
            if (!self)
                return;
            entry->chatId = chatId;
            entry->payload = payload;
            entry->direction = outgoing;
            entry->mimeType = mimeType;
            entry->senderContactId = self->contacts_->getContactIdByHash(sender);
            entry->date = date;
            entry->announce = announce;
            entry->received = true;
            const qint64 id = self->owner_->addChatServiceMessage(entry);
            if (cb)
                cb(id);
        });
}

// --- deletions of messages -------------------------------------------------------------

void UserMessagesModelServiceMessageHelper::removeBySender(const Notice& notice,
                                                           const QList<QPair<QByteArray, qint64>>& pairs)
{
    std::shared_ptr<ChatInfoInterface> info = chatInfo_.get();
    const QByteArray& sender = notice.sender();
    // Removed per chat, in the order the chats were first met.
    QList<qint64> chatOrder;
    // The hash has no fixed order, hence the separate list. Messages 10 in chat 7, 11 in chat 3
    // and 12 in chat 7 give the order 7, 3 and the groups 10, 12 and 11.
    QHash<qint64, QList<qint64>> idsByChat;
    for (const QPair<QByteArray, qint64>& pair : pairs) {
        const MessagePtr found = owner_->findMessageBySender(pair.first, pair.second);
        if (!found)
            continue;
        const qint64 chatId = found->chatId;
        // Allowed are the author, the own account, either member of a single chat, and an admin of
        // a group that is not private. Without chat information only the first two can apply.
        const bool allowed = pair.first == sender || notice.fromMe()
            || (info && info->isChatSingle(chatId) && info->getMembersHashes(chatId).contains(sender))
            || (info && !info->isChatSingle(chatId) && !info->isChatPrivate(chatId)
                && info->getMemberRoleByLoginHash(chatId, sender) == CoreApi::ChatMemberAdmin);
        if (!allowed) {
            qCWarning(lcUserMessagesModel).noquote()
                << objectName() << "processServiceMessage refused:" << notice.code << "chat:" << chatId
                << "message:" << found->id << "reason: sender may not remove it";
            continue;
        }
        // Has to come before the append below, as the index operator creates the missing key and
        // the chat would then never enter the order list.
        if (!idsByChat.contains(chatId))
            chatOrder.append(chatId);
        idsByChat[chatId].append(found->id);
    }
    for (const qint64 chatId : chatOrder)
        owner_->removeMessagesLocally(chatId, idsByChat.value(chatId), false);
}

// --- checks and small pieces ---------------------------------------------------------

bool UserMessagesModelServiceMessageHelper::editNamesSender(const Notice& notice)
{
    std::unique_ptr<Messenger::DataDeserializer> deserializer =
        Messenger::DataDeserializer::create(Messenger::DataSerializer::BinaryStream);
    Messenger::SerializedChatMessageData_v2 edited;
    if (!deserializer || !deserializer->setData(notice.payload.constData(), notice.payload.size())
        || !Messenger::readSerializedData(*deserializer, nullptr, edited))
        return false;
    return !edited.senderId.isEmpty() && edited.senderId == notice.sender();
}

// Compares the sender with the known device bot, and can change state: while no hash is known, the
// first sender that is not empty is accepted and remembered. If A comes first, A is accepted from
// then on and B is refused.
bool UserMessagesModelServiceMessageHelper::acceptDeviceBot(const QByteArray& sender)
{
    if (sender.isEmpty())
        return false;
    if (deviceBotLoginHash_.isEmpty()) {
        // No deployment value: the device bot is the first sender accepted
        // for the account, learned once and kept with its settings.
        const bool stored = settings_ && settings_->isInitialized();
        if (stored)
            deviceBotLoginHash_ = QByteArray::fromHex(
                settings_->getValue(kDeviceBotSettingsSection, kDeviceBotSettingsKey).toString().toLatin1());
        // Tested again because the settings may hold no value or one that decodes to nothing; only
        // then is the sender learned.
        if (deviceBotLoginHash_.isEmpty()) {
            deviceBotLoginHash_ = sender;
            // The first test keeps setValue from being called on settings that are not usable.
            if (!stored
                || !settings_->setValue(kDeviceBotSettingsSection, kDeviceBotSettingsKey,
                                        QString::fromLatin1(sender.toHex())))
                qCWarning(lcUserMessagesModel).noquote()
                    << objectName() << "the device bot learned is kept until the end of this run only";
            return true;
        }
    }
    return sender == deviceBotLoginHash_;
}

// Takes the server's chat id and translates it first. Missing chat information, an empty hash or
// an unknown chat all give false, so callers refuse in doubt.
bool UserMessagesModelServiceMessageHelper::isAdmin(qint64 chatIdOnServer, const QByteArray& loginHash)
{
    std::shared_ptr<ChatInfoInterface> info = chatInfo_.get();
    if (!info || loginHash.isEmpty())
        return false;
    const qint64 chatId = info->getGroupChatId(chatIdOnServer);
    return chatId != 0 && info->getMemberRoleByLoginHash(chatId, loginHash) == CoreApi::ChatMemberAdmin;
}

// Only writes the log line; the caller has to return, which the handlers do in the same statement.
// The handled flag and the read position are not affected.
void UserMessagesModelServiceMessageHelper::refuse(const Notice& notice, const char* reason)
{
    qCWarning(lcUserMessagesModel).noquote() << objectName() << "processServiceMessage refused:" << notice.code
                                             << "chat:" << notice.message.chatId << "reason:" << reason;
}

// Completes the entry and adds it to the model. It changes the shared object in place and leaves
// direction and received flag alone, so callers that need those set them beforehand.
void UserMessagesModelServiceMessageHelper::storeEntry(const EntryPtr& entry, qint64 chatId, const QString& payload,
                                                       const QString& mimeType, const QByteArray& author,
                                                       const QDateTime& date, bool announce)
{
    if (!entry)
        return;
    entry->chatId = chatId;
    entry->payload = payload;
    entry->mimeType = mimeType;
    entry->senderContactId = contacts_->getContactIdByHash(author);
    entry->date = date;
    entry->announce = announce;
    owner_->addChatServiceMessage(entry);
}

// Entries carry their payload as text, so a contact is stored as its decimal id: contact 42
// becomes "42".
QString UserMessagesModelServiceMessageHelper::contactNumber(const QByteArray& loginHash)
{
    return QString::number(contacts_->getContactIdByHash(loginHash));
}

// Translates a server chat id to the local one. The result is 0 when there is no chat information,
// and callers that store entries pass it on unchecked.
qint64 UserMessagesModelServiceMessageHelper::chatOf(qint64 idOnServer)
{
    std::shared_ptr<ChatInfoInterface> info = chatInfo_.get();
    return info ? info->getGroupChatId(idOnServer) : 0;
}

// Records the message as the last service message of its chat. A message without a service message
// id leaves the recorded position as it was.
void UserMessagesModelServiceMessageHelper::storeReadPosition(const CoreApi::ApiV2::DownloadedMessage& message)
{
    if (message.serviceMessageId.isEmpty())
        return;
    if (std::shared_ptr<ChatInfoInterface> info = chatInfo_.get())
        info->setChatLastServiceMessageId(info->getGroupChatId(message.chatId), message.serviceMessageId);
}
