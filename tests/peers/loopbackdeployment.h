#pragma once

#include "peers/callserver/loopbackcallserver.h"
#include "peers/groupcallrelay/loopbackgrouprelay.h"
#include "peers/frontcertificateissuer.h"
#include "peers/frontloginresponder.h"
#include "peers/frontpeermessagebytes.h"
#include "peers/frontserverpeer.h"
#include "peers/loopbackaccountdirectory.h"
#include "peers/loopbackmessageservice.h"
#include "peers/testcertificateauthority.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <memory>

class FrontPeerCursor;

// The front server and the message service together on 127.0.0.1, with one
// test CA and one in-memory account directory, so that several clients reach
// each other through them: password sign-in that certifies the device's keys,
// certificate sign-in, user cards and contact lists, single and group chats
// with the group's notices of its making, membership changes, renames, new
// avatars, administrators made and unmade, closing and deletion for all, read
// pointers, the groups changed while a user was away, the chats whose notices
// a device has not read, and messages posted to the service announced to their
// receivers and the sender's other devices online over the front connection,
// and block lists. On the account side: registration by
// login, phone number or e-mail address with the confirmation codes it makes
// (readable here, announced by codeIssued), the login check, the password
// change, the two-factor key and its code at password sign-in, the device
// list, renaming and removal (a removed device is signed out and told at its
// next login), the new-device notice, imported chat horizons and the service
// notices a test asks for. One-to-one calls: the callee's devices ring, the
// definitions of both sides point at the deployment's call server, and the
// end of a call reaches the other side. Requests that do not read as the
// protocol lays them out are logged and refused.
class LoopbackDeployment : public QObject
{
    Q_OBJECT

public:
    static constexpr quint64 ResultBadPassword = 0x4000000500000020ull;
    static constexpr quint64 ResultNoSuchUser = 0x400000050000001Bull;
    // The contact requests' own answer for a login nobody has (0x40000002:28).
    static constexpr quint64 ResultNoSuchContact = 0x400000020000001Cull;
    static constexpr quint64 ResultCertificateNotFound = 0x4000000500000015ull;
    // Any other refusal: not a member, a closed chat, a malformed request.
    static constexpr quint64 ResultRefused = 0x4000000500000030ull;
    // A group's information asked for by one who is not in it, or of a group
    // that is no more (0x40000002:27): an answer, not a refusal.
    static constexpr quint64 ResultNoSuchGroup = 0x400000020000001Bull;
    // The group-chat change asked for needs an administrator, or a mute a
    // member (0x40000002:41).
    static constexpr quint64 ResultNotAdministrator = 0x4000000200000029ull;
    // Login refusals the client tells apart.
    static constexpr quint64 ResultTwoFactorCodeNeeded = 0x400000050000003Cull;
    static constexpr quint64 ResultTwoFactorCodeWrong = 0x400000050000003Dull;
    static constexpr quint64 ResultClientVersionNotSupported = 0x400000030000002Full;
    static constexpr quint64 ResultDeviceDeleted = 0x4000000500000042ull;
    // Registration codes.
    static constexpr quint64 ResultWrongCode = 0x4000000600000025ull;
    static constexpr quint64 ResultCodeExpired = 0x400000060000002Cull;
    static constexpr quint64 ResultRegistrationSessionExpired = 0x400000060000002Bull;
    // Two-factor key, password and device changes.
    static constexpr quint64 ResultNewKeyCodeMismatch = 0x400000020000003Bull;
    static constexpr quint64 ResultOldKeyCodeMismatch = 0x400000020000003Dull;
    static constexpr quint64 ResultOldPasswordRejected = 0x4000000200000020ull;
    static constexpr quint64 ResultNoSuchDevice = 0x4000000200000027ull;
    // The login check answers a free login with 2 and a taken one with 1.
    static constexpr quint64 CheckLoginFree = 2;
    static constexpr quint64 CheckLoginTaken = 1;
    // Codes of our choosing where the client only tells success from failure
    // (it reports them as an unknown error): a credential that is not a
    // login, phone number or e-mail address as the server reads them, a
    // login already taken, and a request repeated before its wait is over.
    static constexpr quint64 ResultInvalidCredential = 0x4000000600000030ull;
    static constexpr quint64 ResultLoginTaken = 0x4000000600000031ull;
    static constexpr quint64 ResultTooOften = 0x4000000600000032ull;
    // Why a call stops ringing, as the call context tells them apart: the
    // other side left (or never answered), was busy, rejected the call, or
    // failed.
    static constexpr quint64 StopRingingCallEnded = 0x400000070000000Eull;
    static constexpr quint64 StopRingingBusy = 0x400000070000000Full;
    static constexpr quint64 StopRingingRejected = 0x4000000700000010ull;
    static constexpr quint64 StopRingingFailed = 0x4000000700000011ull;

    // Registration timing. The client counts the same 37 seconds before it
    // offers a new code and takes a resent code as valid for 180 seconds;
    // the session's lifetime is ours.
    static constexpr int CodeLifetimeSeconds = 180;
    static constexpr int NewCodeWaitSeconds = 37;
    static constexpr int RegistrationSessionSeconds = 900;
    // One login check per second and connection.
    static constexpr int CheckLoginIntervalMs = 1000;
    // The sender of the new-device notices.
    static QByteArray deviceBotLoginHash();

    struct Member
    {
        QByteArray loginHash;
        bool administrator = false;
        QByteArray description;
        // A member added by someone else has yet to accept the invitation.
        bool accepted = true;
        // Muted by the member for itself (not kept in the state directory).
        bool muted = false;
        // Its flags in member lists: administrator (bit 0), accepted (bit 1),
        // muted (bit 2).
        quint8 flags() const { return quint8((administrator ? 1 : 0) | (accepted ? 2 : 0) | (muted ? 4 : 0)); }
    };
    struct Chat
    {
        qint64 id = 0;
        bool group = false;
        bool closed = false;
        QByteArray name;
        QByteArray image;  // the big avatar, asked for on its own
        QByteArray smallImage;  // the one the chat's records carry
        qint64 properties = 0;
        qint64 createdMs = 0;
        // The last change its members hear of at sign-in: made, a member
        // added or gone, a message posted.
        qint64 changedMs = 0;
        QList<Member> members;
        QHash<QByteArray, qint64> lastRead;  // by reader's login hash
        // By the login hash of a user who deleted the chat for itself: the
        // last message id then. Its history holds only later ones for that
        // user.
        QHash<QByteArray, qint64> deletedUpTo;
        // Those another member removed: each keeps the chat to read until it
        // deletes it for itself, which its other devices hear of as a
        // member's deletion.
        QSet<QByteArray> excluded;

        const Member* member(const QByteArray& loginHash) const;
        Member* memberOf(const QByteArray& loginHash) { return const_cast<Member*>(member(loginHash)); }
        // False when it was no member.
        bool removeMember(const QByteArray& loginHash);
        // Every member's login hash but the given one's.
        QList<QByteArray> membersBut(const QByteArray& loginHash) const;
        // A single chat's: whether a one-to-one message between these users
        // is one of its own (the users are exactly its members; the chat of
        // a user with itself has that one member).
        bool isBetween(const QList<QByteArray>& parties) const;
    };

    // The authority signs the servers' certificates and the devices'
    // certificates; by default the one every loopback peer of the process uses.
    explicit LoopbackDeployment(const TestCertificateAuthority& ca = LoopbackMessageService::trustedAuthority(),
                                QObject* parent = nullptr);
    ~LoopbackDeployment() override;

    // Listens on 127.0.0.1 (0: a free port).
    bool start(quint16 frontPort = 0, quint16 servicePort = 0);

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 frontPort() const;
    quint16 servicePort() const;
    QByteArray serviceUrl() const;
    QByteArray caPem() const { return ca_.certificatePem(); }

    LoopbackAccountDirectory::Account& addAccount(const QString& login, const QString& password);
    LoopbackAccountDirectory& accounts() { return accounts_; }
    // A device of the account certified beforehand, as one that signed in
    // with its password earlier: its login key and certificate (after start).
    TestCertificateAuthority::Issued certifyDevice(const QByteArray& loginHash, qint64 deviceHash);

    FrontServerPeer* frontPeer() const { return front_.get(); }
    // The call server the one-to-one calls' definitions point at.
    LoopbackCallServer* callServer() const { return callServer_.get(); }
    // One one-to-one call as the front server set it up.
    struct Call
    {
        qint64 id = 0;
        QByteArray caller;
        QByteArray callee;
        quint64 callerLoginKey = 0;
        quint64 calleeLoginKey = 0;
        bool accepted = false;
        bool ended = false;
        // The stop-ringing reasons sent, in order, to either side.
        QList<quint64> stopReasons;
        // The caller's session and the callee's that took the call.
        QPointer<FrontPeerSession> callerSession;
        QPointer<FrontPeerSession> calleeSession;
    };
    QList<Call> calls() const { return calls_.values(); }
    // The relay the group calls' server keys point at.
    LoopbackGroupRelay* groupRelay() const { return groupRelay_.get(); }
    // One group call as the front server keeps it.
    struct GroupCall
    {
        qint64 id = 0;
        qint64 groupId = 0;
        QByteArray initiator;
        qint64 startMs = 0;
        // Who is in the call, in the order they came.
        QList<QByteArray> members;
        bool ended = false;
    };
    QList<GroupCall> groupCalls() const { return groupCalls_.values(); }
    // The caller's definitions go out this much later (0: at once), as from
    // a slow server.
    void setCallDefinitionsDelayMs(int ms) { callDefinitionsDelayMs_ = ms; }
    // A caller that has not logged in to the call server this long after its
    // definitions went out is gone: the call ends as not answered.
    void setCallerLoginTimeoutMs(int ms) { callerLoginTimeoutMs_ = ms; }
    // The answer naming a one-to-one chat (0x8B2E) goes out this much later
    // (0: at once), so that later answers can overtake it, as on a busy server.
    void setSingleChatAnswerDelayMs(int ms) { singleChatAnswerDelayMs_ = ms; }
    // Naming answers held back and not yet gone out (or dropped with their session).
    int heldSingleChatAnswers() const { return heldSingleChatAnswers_; }
    // The new-device notice at the device's password sign-in, before it has
    // certificates of its own, instead of at its first certificate sign-in.
    void setNewDeviceNoticeAtPasswordSignIn(bool atPassword) { newDeviceNoticeAtPassword_ = atPassword; }
    // While on, every post that edits a message (its "editMessageId" names
    // one) is answered HTTP 400 "Bad request", as by a service that will not
    // take the edit; posts of new messages go on as before. Off by default.
    void setEditsRefused(bool refused) { editsRefused_ = refused; }
    int refusedEdits() const { return refusedEdits_; }
    FrontLoginResponder* logins() const { return logins_; }
    FrontCertificateIssuer* issuer() const { return issuer_; }
    LoopbackMessageService* messageService() const { return service_.get(); }

    const Chat* chat(qint64 chatId) const;
    QList<qint64> chatIds() const { return chats_.keys(); }
    // A group that existed before, as its members' stored profiles name it
    // (its id among them): kept as given, announced to nobody. False when
    // the id is taken or the chat is no group.
    bool addGroup(const Chat& chat);
    // The sessions of the account in the full session (state 6), open ones only.
    QList<FrontPeerSession*> onlineSessions(const QByteArray& loginHash) const;
    // Closes every open session of the account, as a server dropping it.
    void dropSessions(const QByteArray& loginHash);
    // While away the account cannot reach the server: its sessions are
    // dropped and every later one is closed unanswered at its login, as for a
    // client without a network (whose reconnect attempts go on, and would
    // reach a loopback server).
    void setAway(const QByteArray& loginHash, bool away);
    // Every request refused as malformed or out of place, as logged.
    QStringList refusals() const { return refusals_; }

    // The deployment's clock for codes and registration sessions: the real
    // time moved on by what a test passed.
    qint64 nowMs() const;
    void advanceClock(qint64 ms) { clockOffsetMs_ += ms; }

    // The confirmation codes made for registrations by phone number or
    // e-mail address, in the order sent (the text the user types).
    struct IssuedCode
    {
        QString credential;  // lower-cased, as the client sends it
        QByteArray code;
        qint64 validTillMs = 0;
    };
    QList<IssuedCode> issuedCodes() const { return issuedCodes_; }
    // The last code sent for the credential; empty when none.
    QByteArray lastCode(const QString& credential) const;

    // Service notices on demand. The client's own firewall warning needs
    // nothing: it warns of every connection from a loopback address.
    // Answers every later login of the account with "client version not
    // supported" (or stops doing so), after dropping its sessions.
    void setClientVersionRefused(const QByteArray& loginHash, bool refused);
    // Forgets the account's certificates, as when they expired on the
    // server, and drops its sessions: the next certificate login is refused
    // with "certificate not found", the demand for a repeat authorisation.
    void forgetCertificates(const QByteArray& loginHash);
    // Tells each open session of the account that another device took the
    // connection over.
    void preemptConnections(const QByteArray& loginHash, const QByteArray& otherDeviceName);
    // The first message of each chat (by chat id) a device of the account
    // reads from, as its imported horizons set them.
    QHash<qint64, qint64> horizons(const QByteArray& loginHash, qint64 deviceHash) const
    {
        return horizons_.value({loginHash, deviceHash});
    }
    // The sessions that confirmed their device's deletion (the bare packet
    // after the refused login).
    int deletionConfirmations() const { return deletionConfirmations_; }

    // One message announced to one receiver (sent at once, or kept until the
    // receiver's next full session).
    struct Delivery
    {
        QByteArray receiver;
        qint64 chatId = 0;
        qint64 messageId = 0;
    };
    QList<Delivery> deliveries() const { return deliveries_; }
    // Announcements kept for the account while it is away.
    int waitingFor(const QByteArray& loginHash) const { return waiting_.value(loginHash).size(); }

signals:
    void signedIn(const QByteArray& loginHash, bool fullSession);
    void codeIssued(const QString& credential, const QByteArray& code);
    void accountRegistered(const QString& login);

private:
    // What a deployment keeps between runs is read and written there.
    friend class LoopbackDeploymentState;

    struct Session
    {
        QByteArray loginHash;
        bool fullSession = false;
        qint64 deviceHash = 0;
        // The login certificate's serial of a certificate login.
        quint64 loginSerial = 0;
    };
    // An account's device, by its login hash and device hash.
    using Device = QPair<QByteArray, qint64>;
    struct Waiting
    {
        QByteArray body;
        QByteArray serviceMessageId;  // empty for a message
        // When it was kept, over the account's and its devices' queues: a
        // device back hears of both in the order they happened.
        quint64 serial = 0;
    };
    struct Pending
    {
        QByteArray loginHash;
        quint16 command = 0;
    };
    struct Parted
    {
        QByteArray data;
        int nextPart = 0;
    };

    // A registration by phone number or e-mail address in progress.
    struct Registration
    {
        QString credential;
        qint32 loginType = 0;
        QByteArray passwordProof;
        QByteArray code;
        qint64 codeValidTillMs = 0;
        qint64 newCodeFromMs = 0;
        qint64 sessionEndMs = 0;
    };
    // Served on any TLS session, signed in or not: registration, the login
    // check and the password change. False when the command is none of them.
    bool serveAnonymous(FrontPeerSession* session, const FrontPeerPacket& packet);
    void checkLogin(FrontPeerSession* session, FrontPeerCursor& cursor, bool withClient);
    void newUserWithLogin(FrontPeerSession* session, FrontPeerCursor& cursor);
    void newUser(FrontPeerSession* session, FrontPeerCursor& cursor, bool withClient);
    void verifyNewUser(FrontPeerSession* session, FrontPeerCursor& cursor);
    void repeatCode(FrontPeerSession* session, FrontPeerCursor& cursor);
    void changeLoginPassword(FrontPeerSession* session, FrontPeerCursor& cursor);
    // The registration session a continuation names: its answer, chosen
    // before the login responder sends it.
    void beforeContinue(FrontPeerSession* session, const FrontPeerPacket& packet);
    // A code for the registration, sent to the user (here: kept and announced).
    void issueCode(Registration& registration);
    // Served in the full session: two-factor key and devices.
    bool serveAccount(FrontPeerSession* session, LoopbackAccountDirectory::Account& account, qint64 deviceHash,
                      quint16 command, quint64 opaque, FrontPeerCursor& cursor);
    void setTwoFactorKey(FrontPeerSession* session, LoopbackAccountDirectory::Account& account, quint64 opaque,
                         FrontPeerCursor& cursor);
    void moveHorizons(FrontPeerSession* session, const LoopbackAccountDirectory::Account& account, qint64 deviceHash,
                      quint64 opaque, FrontPeerCursor& cursor);
    void listDevices(FrontPeerSession* session, const LoopbackAccountDirectory::Account& account, quint64 opaque);
    void removeDevice(FrontPeerSession* session, LoopbackAccountDirectory::Account& account, qint64 deviceHash,
                      quint64 opaque, FrontPeerCursor& cursor);
    // The refusal of a login the account's state decides (two-factor code,
    // client version, deleted device); 0 when it may go on.
    quint64 accountRefusal(const LoopbackAccountDirectory::Account& account, const FrontPeerLogin& login,
                           bool password) const;
    // Notes the device of an accepted login; a device new to the account
    // that signed in by password is announced to the account's others.
    void noteDevice(FrontPeerSession* session, LoopbackAccountDirectory::Account& account,
                    const FrontPeerLogin& login, bool password);
    void postNewDeviceNotice(FrontPeerSession* session, const LoopbackAccountDirectory::Account& account,
                             const LoopbackAccountDirectory::Account::Device& device, const QByteArray& clientInfo);

    // True when the packet is a login of an account away; its session is closed.
    bool closedAway(FrontPeerSession* session, const FrontPeerPacket& packet);
    void beforePacket(FrontPeerSession* session, const FrontPeerPacket& packet);
    void afterPacket(FrontPeerSession* session, const FrontPeerPacket& packet);
    void afterLogin(FrontPeerSession* session, const FrontPeerPacket& packet);
    void noteIssued(FrontPeerSession* session);
    void sendClientSettings(FrontPeerSession* session);
    // The chats of the account changed after the given time, as the
    // post-login modified-chats answer lists them.
    QByteArray modifiedChats(const QByteArray& loginHash, qint64 sinceMs) const;
    // The chats with service messages for the user that have not reached
    // the device and lie past the read pointer it set, as the post-login
    // answer lists them.
    QList<qint64> chatsUnreadBy(const Device& device) const;
    void setServiceReadPointers(FrontPeerSession* session, const Session& reader, quint64 opaque,
                                FrontPeerCursor& cursor);
    void answerOwnCertificates(FrontPeerSession* session, const LoopbackAccountDirectory::Account& account,
                               quint64 opaque);
    void answerEmbedded(FrontPeerSession* session, const LoopbackAccountDirectory::Account& account, qint64 deviceHash,
                        const QList<FrontPeerLogin::Embedded>& embedded);
    bool takeParted(FrontPeerSession* session, const FrontPeerPacket& packet, quint64* opaque, QByteArray* payload);
    void serveContacts(FrontPeerSession* session, LoopbackAccountDirectory::Account& account,
                       const FrontPeerPacket& packet, quint64 opaque, FrontPeerCursor& cursor);
    void serveCertificates(FrontPeerSession* session, const LoopbackAccountDirectory::Account& account,
                           const FrontPeerPacket& packet, quint64 opaque, FrontPeerCursor& cursor);
    void serveChats(FrontPeerSession* session, const LoopbackAccountDirectory::Account& account,
                    const FrontPeerPacket& packet, quint64 opaque, FrontPeerCursor& cursor);
    // Members added and removed in one request, each heard of as its own change.
    void updateMembers(FrontPeerSession* session, const QByteArray& self, quint64 opaque, FrontPeerCursor& cursor);
    void createGroupChat(FrontPeerSession* session, const QByteArray& creator, quint64 opaque, const QByteArray& payload);
    void publishCard(FrontPeerSession* session, LoopbackAccountDirectory::Account& account, quint64 opaque,
                     const QByteArray& payload);
    void onMessagePosted(int index);
    void onServiceMessagePosted(int index);
    struct Announcement
    {
        qint64 messageId = 0;
        qint64 senderMessageId = 0;
        qint64 createdMs = 0;
        QByteArray sender;
        QByteArray serialized;
        bool secret = false;
        QByteArray serviceMessageId;
        QList<FrontPeerMessageBytes::File> files;
        // Set for a message whose posting device is known (or a notice of
        // what a device did): the sender's other devices online hear of it,
        // that one does not.
        bool toSendersOtherDevices = false;
        qint64 fromDevice = 0;
        // Set for a notice its initiator is among the receivers of: every
        // device of the initiator hears of it, the acting one too.
        bool toSender = false;
    };
    // The service's sender id is the hex login hash.
    static Announcement announcementOf(qint64 messageId, qint64 senderMessageId, qint64 createdMs,
                                       const QByteArray& senderId, const QByteArray& serialized, bool secret);
    void announce(qint64 chatId, const QList<QByteArray>& receivers, const Announcement& message);
    // The users a message reaches: the members of its chat, or for a
    // one-to-one message (chat 0) the owners of the certificates its public
    // header addresses.
    QList<QByteArray> receiversOf(qint64 chatId, const QByteArray& publicHeader) const;
    // The members who read a group notice: all of them but the one given
    // (none when empty).
    static QList<QByteArray> receiversOfNotice(const Chat& chat, const QByteArray& except);
    // The certificates the receivers of an encrypted message hold now, as a
    // sender is handed them: every member's of a group, the other user's of a
    // one-to-one message (chat 0, by the users its header addresses).
    static QList<QByteArray> servedCertificatesOf(const LoopbackAccountDirectory::Account& account);
    QList<QByteArray> currentCertificatesOf(qint64 chatId, const QByteArray& publicHeader,
                                            const QByteArray& sender) const;
    // The users a posted message reaches, its sender among them: as
    // receiversOf, or for a one-to-one message in the clear the sender and
    // the receivers its attribute form names.
    QList<QByteArray> receiversOfPost(const LoopbackMessageService::StoredMessage& message) const;
    // The users a one-to-one message is between: its receivers and sender.
    QList<QByteArray> partiesOf(const LoopbackMessageService::StoredMessage& message) const;
    bool inHistoryOf(const QByteArray& reader, qint64 chatId, const LoopbackMessageService::StoredMessage& message) const;
    // Whether the reader's history of the message's chat still holds it.
    bool keptInHistory(const QByteArray& reader, const LoopbackMessageService::StoredMessage& message) const;
    // The id of the last message posted in a single chat (0: none).
    qint64 lastMessageOf(const Chat& chat) const;
    void refuse(FrontPeerSession* session, quint16 command, const QString& why, quint64 opaque, bool answer);
    void notifyMembers(const Chat& chat, const QByteArray& except, quint16 command, const QByteArray& body);
    // A read pointer (0x085C) to the reader's online devices but the one that set it.
    void notifyReadersOtherDevices(FrontPeerSession* session, const QByteArray& reader, const QByteArray& body);
    // The group's notices of a membership change, as the servers post them
    // into the chat: to the members but the initiator, and to the member added
    // or removed a notice of its own. `user` is that member (the initiator
    // itself for a leave).
    void postMembershipNotices(const Chat& chat, quint16 command, const QByteArray& initiator, const QByteArray& user,
                               const QByteArray& description);
    // One notice of the given type with its payload, from the initiator, to
    // the receivers (kept for those away, as messages are).
    // `fromSession`: for a notice to the initiator's own other devices, the
    // session of the device it came from; that device never hears of it.
    void postNotice(const Chat& chat, const QList<QByteArray>& receivers, const QByteArray& initiator,
                    const QByteArray& type, const QByteArray& payload, FrontPeerSession* fromSession = nullptr);
    // The group's notice of a change to the chat as a whole (renamed, a new
    // avatar, an administrator made or unmade, closed, deleted for all), as
    // the servers post it: from the initiator to every other member, the
    // member made or unmade included. `user` is that member.
    // The chat as a whole as its creation and invitation notices carry it,
    // after the login hash of the member who made the change.
    static FrontPeerMessageBytes chatNoticeBytes(const Chat& chat, const QByteArray& initiator);
    void postChatNotices(const Chat& chat, quint16 command, const QByteArray& initiator, const QByteArray& user);
    // Refused when the user is no member; `changed` when the role is new.
    quint64 setAdministrator(Chat& chat, const QByteArray& user, bool set, bool* changed);
    void acceptInvitation(FrontPeerSession* session, Chat& chat, const QByteArray& self, quint64 opaque);
    // 0x0861 on a one-to-one chat, or 0x0C0A of a member or of one removed
    // from the group: answered with `command`'s answer.
    void deleteForUser(FrontPeerSession* session, quint16 command, Chat& chat, const QByteArray& self, quint64 opaque);
    void updateAvatar(FrontPeerSession* session, const QByteArray& self, quint64 opaque, const QByteArray& payload);
    qint64 singleChatBetween(const QByteArray& a, const QByteArray& b) const;
    // The single chat of the two, made when they have none yet.
    qint64 singleChat(const QByteArray& a, const QByteArray& b, qint64 properties);
    void readOneToOne(FrontPeerSession* session, const QByteArray& reader, quint64 opaque, qint64 lastRead);
    // One-to-one calls: started (0x0914), accepted (0x0915), turned away
    // busy, rejected or failed (0x0916 to 0x0918) over the front connection;
    // their media and key agreement go through the call server.
    void serveCalls(FrontPeerSession* session, const Session& from, quint16 command, quint64 first,
                    FrontPeerCursor& cursor);
    void startCall(FrontPeerSession* session, const Session& from, quint64 opaque, FrontPeerCursor& cursor);
    void acceptCall(FrontPeerSession* session, const Session& from, quint64 opaque, FrontPeerCursor& cursor);
    // `from`: the session that ended it, which needs no word of it.
    void endCall(Call& call, const QByteArray& by, quint64 reason, FrontPeerSession* from = nullptr);
    void onCallBye(quint64 callId, quint64 loginKey);
    // Group calls: started (0x0B20), members asked for (0x0B24), the group
    // key asked for (0x0B26) and handed over (0x8B25), the relay's keys
    // (0x0B27), a refusal (0x0B30); the audio goes through the group relay.
    void serveGroupCalls(FrontPeerSession* session, const Session& from, quint16 command, quint64 first,
                         FrontPeerCursor& cursor);
    void joinGroupCall(FrontPeerSession* session, const Session& from, GroupCall& call);
    void askGroupKey(FrontPeerSession* session, const Session& from, GroupCall& call);
    void onGroupRelayMemberLeft(quint64 loginKey);
    // The member's device is out of the call; the last one out ends it.
    void leaveGroupCall(qint64 callId, const Device& device);
    // Every online session of the group's members but one.
    void notifyGroup(qint64 groupId, quint16 command, const QByteArray& body, FrontPeerSession* except = nullptr);
    // A session of a call's party dropped.
    void watchCallSession(FrontPeerSession* session);
    void onCallSessionGone(FrontPeerSession* session);
    void onCallerLoginTimeout(qint64 callId);
    void stopRinging(Call& call, const QByteArray& loginHash, quint64 reason, FrontPeerSession* except = nullptr);
    QByteArray sessionCertificate(const Session& session) const;

    const TestCertificateAuthority& ca_;
    LoopbackAccountDirectory accounts_;
    std::unique_ptr<FrontServerPeer> front_;
    FrontLoginResponder* logins_ = nullptr;
    FrontCertificateIssuer* issuer_ = nullptr;
    std::unique_ptr<LoopbackMessageService> service_;
    QHash<FrontPeerSession*, Session> sessions_;
    QHash<FrontPeerSession*, Pending> pending_;
    QMap<QPair<FrontPeerSession*, quint64>, Parted> parted_;
    QMap<qint64, Chat> chats_;
    qint64 nextChatId_ = 1001;
    quint64 nextSerial_ = 0x7100;
    int issuedSeen_ = 0;
    QStringList refusals_;
    QList<Delivery> deliveries_;
    QHash<QByteArray, QList<Waiting>> waiting_;
    // Notices of what one device of an account did, kept for each of its
    // other devices that was off (the account's queue would reach the acting
    // device too).
    QHash<Device, QList<Waiting>> waitingForDevice_;
    quint64 nextWaiting_ = 0;
    // What is known about the service messages each device has had: the ids
    // of those that reached it over its connection, and by chat the read
    // pointer it set (id text).
    QHash<Device, QSet<QByteArray>> serviceMessagesReached_;
    QHash<Device, QHash<qint64, QByteArray>> serviceReadPointers_;
    QSet<QByteArray> away_;
    // The ids of the messages (not notices) kept for an account while it is away.
    QHash<QByteArray, QSet<qint64>> waitingMessages_;
    // Login hash -> the contacts its account removed from its list (not
    // kept in the state directory).
    QHash<QByteArray, QList<QByteArray>> removedContacts_;
    quint64 nextNotice_ = 1;
    qint64 lastNoticeMs_ = 0;
    // Subject key identifiers by certificate PEM: every posted message names
    // its receivers' keys, and parsing each account's certificates again for
    // each message would slow a burst down to the parsing.
    mutable QHash<QByteArray, QByteArray> subjectKeyIds_;

    qint64 clockOffsetMs_ = 0;
    // Registrations by their session id, and the session id each connection
    // works on (from its new-user request or its continuation).
    QHash<QByteArray, Registration> registrations_;
    QHash<FrontPeerSession*, QByteArray> registrationOf_;
    QList<IssuedCode> issuedCodes_;
    QHash<FrontPeerSession*, qint64> lastLoginCheckMs_;
    // A device new to its account, signed in by password, is announced at
    // its first certificate sign-in: the password login's client information.
    QHash<Device, QByteArray> newDeviceNotices_;
    bool newDeviceNoticeAtPassword_ = false;
    bool editsRefused_ = false;
    int refusedEdits_ = 0;
    QSet<QByteArray> clientVersionRefused_;
    int deletionConfirmations_ = 0;
    QHash<Device, QHash<qint64, qint64>> horizons_;
    std::unique_ptr<LoopbackCallServer> callServer_;
    QMap<qint64, Call> calls_;
    // The callee's side of each call, handed out when a device accepts.
    QHash<qint64, LoopbackCallServer::Side> calleeSides_;
    qint64 nextCallId_ = 0x0000000300000001;
    std::unique_ptr<LoopbackGroupRelay> groupRelay_;
    QMap<qint64, GroupCall> groupCalls_;
    // A member's relay login, by its login key.
    struct GroupCallSide
    {
        qint64 callId = 0;
        QByteArray loginHash;
        qint64 deviceHash = 0;
    };
    QHash<quint64, GroupCallSide> groupCallSides_;
    // The devices that hold a call's group key, and the key requests that
    // wait for one of them, by the asking device.
    QHash<qint64, QList<Device>> groupKeyHolders_;
    QHash<qint64, QHash<Device, QPointer<FrontPeerSession>>> groupKeyWaiting_;
    quint64 nextGroupLoginKey_ = 0x6A0000000000001ull;
    qint64 nextGroupCallId_ = 0x0000000500000001;
    int callDefinitionsDelayMs_ = 0;
    int callerLoginTimeoutMs_ = 10000;
    int singleChatAnswerDelayMs_ = 0;
    int heldSingleChatAnswers_ = 0;
    // The sessions of calls' parties, with their devices.
    QHash<FrontPeerSession*, Device> watchedCallSessions_;
};
