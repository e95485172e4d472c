// The contact requests of the front connection: vCards and avatars of users
// and contacts, the own vCard, the server contact list, the block list and
// the address-book import.

#include "core/network/frontcontactpackets.h"
#include "core/network/frontcontactpartedresults.h"
#include "core/network/frontendconnection.h"
#include "core/network/frontpacketwriter.h"

// The objectName() prefix is why the macro works only in a member function or in a lambda that
// captures this. With debug output of the category off, qCDebug skips the whole statement, so
// nothing streamed into it may have an effect the request needs.
#define CONTACT_REQUEST_LOG qCDebug(lcFrontendConnection).noquote() << objectName()

namespace {

// The first 8 bytes of a login hash in hexadecimal, enough to tell requests apart in a log.
QString contactRequestShortHash(const QByteArray& hash)
{
    // The 8 bytes become 16 hexadecimal digits before the dots. A shorter hash is shown whole, and
    // an empty one leaves just the dots.
    return QString::fromLatin1(hash.left(8).toHex()) + QStringLiteral("...");
}

}  // namespace

// Takes an empty packet as the builder's sign that the content did not fit. The request is already
// being tracked at this point, so it has to be closed here and not just skipped. Returns true when
// the packet was written and false when the failure was reported.
bool FrontendConnection::writeRequestPacket(quint64 opaque, const QByteArray& packet, const FailureReport& report)
{
    if (packet.isEmpty()) {
        qCWarning(lcFrontendConnection).noquote() << objectName() << "contact request too large, opaque:" << opaque;
        // The watchdog goes before the report, so that the request is no longer tracked when a
        // receiver of the signal runs, and no time-out can follow as a second result for the same
        // opaque.
        removeWatchDog(opaque);
        report(opaque, LocalResultTooLarge);
        return false;
    }
    writePacket(packet);
    return true;
}

// Args is deduced from the signal as whatever follows the opaque and the result, so one template
// serves signals with different payloads. The builder runs inside this call, which lets callers'
// lambdas hold their arguments by reference.
template <typename... Args>
void FrontendConnection::sendDirectContactRequest(quint64 opaque, int timeoutMs, const QString& name,
                                                  void (FrontendConnectionInterface::*signal)(quint64, quint64, Args...),
                                                  const std::function<QByteArray(quint64)>& build,
                                                  WatchDog::ResultHandler resultHandler)
{
    // A local failure has no payload, so each further argument is sent as an empty value; the
    // decay strips const and reference to make that possible. For callbackImportContactsResult
    // this gives session 0, part 0 and both counts 0, for a vCard an empty array. Receivers must
    // therefore read the result before the payload.
    const FailureReport report = [this, signal](quint64 failedOpaque, quint64 result) {
        emit(this->*signal)(failedOpaque, result, std::decay_t<Args>()...);
    };
    // The start comes before the build, so a refused request ends here with nothing built or
    // written. The result handler is moved away and must not be used below this line.
    if (!startRequest(opaque, FrontStateRule::LoggedIn, timeoutMs, name, report, std::move(resultHandler)))
        return;
    // The returned flag needs no check: a failure has been reported by then and no step follows.
    writeRequestPacket(opaque, build(opaque), report);
}

// Supplies the builder for requests whose body is a single login hash, and leaves the start, the
// write and the failure report to sendDirectContactRequest.
template <typename... Args>
void FrontendConnection::sendContactHashRequest(quint64 opaque, quint16 command, int timeoutMs, const QString& name,
                                                void (FrontendConnectionInterface::*signal)(quint64, quint64, Args...),
                                                const QByteArray& loginHash, WatchDog::ResultHandler resultHandler)
{
    sendDirectContactRequest(
        opaque, timeoutMs, name, signal,
        [command, &loginHash](quint64 registered) {
            // The hash is captured by reference, which holds because the builder runs before this
            // call returns. Keeping the builder for a later send would need a copy of the hash.
            return FrontContactPackets::withLoginHash(command, registered, loginHash);
        },
        std::move(resultHandler));
}

void FrontendConnection::sendGetBlockedContactsList(quint64 opaqueData)
{
    // Logged before the start, so a refused request leaves this line too.
    CONTACT_REQUEST_LOG << "sendGetBlockedContactsList";
    sendDirectContactRequest(opaqueData, timeouts_.command, QStringLiteral("sendGetBlockedContactsList"),
                             &FrontendConnectionInterface::callbackBlockedContactsListReceived, [](quint64 opaque) {
                                 return FrontPacketWriter::opaqueOnlyPacket(
                                     FrontContactPackets::GetBlockedContactsCommand, opaque);
                             });
}

void FrontendConnection::sendAddContactToBlockList(quint64 opaqueData, const QByteArray& contactCredentialHash)
{
    CONTACT_REQUEST_LOG << "sendAddContactToBlockList" << contactCredentialHash.toHex();
    sendContactHashRequest(opaqueData, FrontContactPackets::AddToBlockListCommand, timeouts_.command,
                           QStringLiteral("sendAddContactToBlockList"),
                           &FrontendConnectionInterface::callbackAddContactToBlockListResult, contactCredentialHash);
}

void FrontendConnection::sendRemoveContactFromBlockList(quint64 opaqueData, const QByteArray& contactCredentialHash)
{
    CONTACT_REQUEST_LOG << "sendRemoveContactFromBlockList" << contactCredentialHash.toHex();
    // Addition and removal send the same body and differ in command and signal. A receiver can
    // tell the two results apart by the signal alone.
    sendContactHashRequest(opaqueData, FrontContactPackets::RemoveFromBlockListCommand, timeouts_.command,
                           QStringLiteral("sendRemoveContactFromBlockList"),
                           &FrontendConnectionInterface::callbackRemoveContactFromBlockListResult, contactCredentialHash);
}

void FrontendConnection::sendGetUserVCardV2(quint64 opaqueData, const QByteArray& loginHash)
{
    // The answer comes whole (0x8B47) or in parts (0x8B45).
    sendDirectContactRequest(opaqueData, timeouts_.contactCard, QStringLiteral("sendGetUserVCardV2"),
                             &FrontendConnectionInterface::callbackGetUserVCardResult,
                             [this, &loginHash](quint64 opaque) {
                                 // Logged from inside the builder, so this line appears just for a
                                 // request whose start was accepted.
                                 CONTACT_REQUEST_LOG << "sendGetUserVCardV2" << "opaque:" << opaque << "login:"
                                                     << loginHash.toHex();
                                 return FrontContactPackets::withLoginHash(FrontContactPackets::GetUserVCardCommand,
                                                                           opaque, loginHash);
                             },
                             FrontContactPartedResults::userVCard(this));
}

void FrontendConnection::sendGetUserAvatar(quint64 opaqueData, const QByteArray& loginHash)
{
    // Reading a card or an avatar runs under the contactCard time-out, while edits of the lists
    // use the command one. The last argument is the handler that takes the answer's parts.
    sendContactHashRequest(opaqueData, FrontContactPackets::GetUserAvatarCommand, timeouts_.contactCard,
                           QStringLiteral("sendGetUserAvatar"), &FrontendConnectionInterface::callbackGetUserAvatarResult,
                           loginHash, FrontContactPartedResults::userAvatar(this));
}

void FrontendConnection::sendImportContacts(const ImportContactsSessionRequestNetworkData& data)
{
    const auto build = [this, &data](quint64 opaque) {
        // The caller's data is const, so the opaque is set on a copy. It is the same value as
        // data.opaque, passed through sendDirectContactRequest, which keeps the packet and the
        // tracked request in step.
        ImportContactsSessionRequestNetworkData part = data;
        part.opaque = opaque;
        CONTACT_REQUEST_LOG << "FrontendConnection::sendImportContacts opaque:" << opaque << "sessionId:"
                            << part.sessionId << "partsCount:" << int(part.partsCount) << "partNumber:" << int(part.partNumber)
                            << "contactsCount:" << part.contactsCount;
        return FrontContactPackets::importContacts(part);
    };
    // One call sends one part of an import session, and each part is a request of its own. Parts
    // in flight together need different opaques, because results and time-outs are matched by
    // them.
    sendDirectContactRequest(data.opaque, timeouts_.contactCard, QStringLiteral("sendImportContacts"),
                             &FrontendConnectionInterface::callbackImportContactsResult, build);
}

void FrontendConnection::sendAddToContactList(quint64 opaqueData, const QByteArray& contactLoginHash)
{
    CONTACT_REQUEST_LOG << "sendAddToContactList" << "opaque: " << opaqueData << "loginHash:"
                        << contactRequestShortHash(contactLoginHash);
    sendContactHashRequest(opaqueData, FrontContactPackets::AddToContactListCommand, timeouts_.command,
                           QStringLiteral("sendAddToContactList"),
                           &FrontendConnectionInterface::callbackAddToContactListResult, contactLoginHash);
}

void FrontendConnection::sendRemoveFromContactList(quint64 opaqueData, const QByteArray& contactLoginHash)
{
    CONTACT_REQUEST_LOG << "sendRemoveFromContactList" << opaqueData << contactRequestShortHash(contactLoginHash);
    sendContactHashRequest(opaqueData, FrontContactPackets::RemoveFromContactListCommand, timeouts_.command,
                           QStringLiteral("sendRemoveFromContactList"),
                           &FrontendConnectionInterface::callbackRemoveFromContactListResult, contactLoginHash);
}

void FrontendConnection::sendGetContactList(quint64 opaqueData, quint64 lastUpdateTimestamp)
{
    CONTACT_REQUEST_LOG << "sendGetContactList" << opaqueData << lastUpdateTimestamp;
    // A local failure gives an empty contact list with a failure code, so an empty list alone does
    // not mean that there are no contacts.
    sendDirectContactRequest(opaqueData, timeouts_.command, QStringLiteral("sendGetContactList"),
                             &FrontendConnectionInterface::callbackGetContactListResult,
                             [lastUpdateTimestamp](quint64 opaque) {
                                 return FrontContactPackets::getContactList(opaque, lastUpdateTimestamp);
                             },
                             FrontContactPartedResults::contactList(this));
}

void FrontendConnection::sendGetContactVCard(quint64 opaqueData, const QByteArray& loginHash)
{
    CONTACT_REQUEST_LOG << "sendGetContactVCard" << opaqueData << loginHash.toHex();
    sendContactHashRequest(opaqueData, FrontContactPackets::GetContactVCardCommand, timeouts_.contactCard,
                           QStringLiteral("sendGetContactVCard"),
                           &FrontendConnectionInterface::callbackGetContactVCardResult, loginHash,
                           FrontContactPartedResults::contactVCard(this));
}

void FrontendConnection::sendGetContactAvatar(quint64 opaqueData, const QByteArray& loginHash)
{
    sendContactHashRequest(opaqueData, FrontContactPackets::GetContactAvatarCommand, timeouts_.contactCard,
                           QStringLiteral("sendGetContactAvatar"),
                           &FrontendConnectionInterface::callbackGetContactAvatarResult, loginHash,
                           FrontContactPartedResults::contactAvatar(this));
}

void FrontendConnection::sendSetUserVCardV2(quint64 opaqueData, const QByteArray& vCard,
                                            const QByteArray& encodedAvatar, const QByteArrayList& contactsHashes)
{
    CONTACT_REQUEST_LOG << "sendSetUserVCardV2" << "opaque:" << opaqueData;
    // The upload does not go through sendDirectContactRequest, because its payload is handed to
    // sendPartialPacket and not written as one packet. The start still comes first, so a refused
    // request does not build the payload.
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.cardUpload, QStringLiteral("sendSetUserVCardV2"),
                      &FrontendConnectionInterface::callbackSetUserVCardV2Result))
        return;
    // A false return means the payload was refused and its watchdog is already removed, so just
    // the signal is left to emit. Calling removeWatchDog here as well would be a repeat.
    if (!sendPartialPacket(opaqueData, FrontContactPackets::SetUserVCardCommand,
                           FrontContactPackets::setUserVCardPayload(vCard, encodedAvatar, contactsHashes)))
        emit callbackSetUserVCardV2Result(opaqueData, LocalResultTooLarge);
}

void FrontendConnection::sendSaveContactVCard(quint64 opaqueData, const QByteArray& loginHash, const QByteArray& vCard,
                                              const QByteArray& encodedAvatar)
{
    // The card and the avatar are logged by size and the hash in its short form, which keeps their
    // contents out of the log.
    CONTACT_REQUEST_LOG << "sendSaveContactVCard" << "opaque:" << opaqueData << "loginHash:"
                        << contactRequestShortHash(loginHash) << "vCard.size:" << vCard.size() << encodedAvatar.size();
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.cardUpload,
                      QStringLiteral("sendSaveContactVCard"), &FrontendConnectionInterface::callbackSaveContactVCardResult))
        return;
    // The login hash leads the payload here, unlike in sendSetUserVCardV2, because the card
    // belongs to a contact and not to the account itself.
    if (!sendPartialPacket(opaqueData, FrontContactPackets::SaveContactVCardCommand,
                           FrontContactPackets::saveContactVCardPayload(loginHash, vCard, encodedAvatar))) {
        CONTACT_REQUEST_LOG << "sendSaveContactVCard" << "sendPartialPacket failed";
        emit callbackSaveContactVCardResult(opaqueData, LocalResultTooLarge);
    }
}

#undef CONTACT_REQUEST_LOG
