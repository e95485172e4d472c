#include "peers/loopbackdeployment.h"

#include "peers/callserver/loopbackcallserver.h"
#include "peers/frontpeerchatbytes.h"
#include "peers/frontpeercontactbytes.h"
#include "peers/frontpeercursor.h"
#include "peers/frontpeerlogin.h"
#include "peers/frontpeermessagebytes.h"
#include "peers/frontpeerpacket.h"

#include <QDataStream>
#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QSslKey>
#include <QTimer>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcLoopbackDeployment, "loopback.deployment")

// The largest payload the front protocol's parts can carry.
constexpr int kDeploymentMaxPartedPayload = 8255000 - 1;
constexpr qint8 kDeploymentWholePart = -1;
constexpr qint8 kDeploymentLastPart = 127;
constexpr qint64 kDeploymentMsPerDay = 86400000;
constexpr qint64 kDeploymentUnixJulianDay = 2440588;
// The hash of the deployment's client settings, which never change.
constexpr quint64 kDeploymentClientSettingsHash = 0x5E77196500000001ull;

// A notice's payload: its values as the client reads them (stream version 16).
template <typename... Values>
QByteArray deploymentNoticePayload(const Values&... values)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream.setVersion(16);
    (stream << ... << values);
    return payload;
}

// The stream form of a UTC date-time from ms since the epoch.
FrontPeerMessageBytes& deploymentDateTime(FrontPeerMessageBytes& bytes, qint64 ms)
{
    const qint64 day = ms >= 0 ? ms / kDeploymentMsPerDay : (ms - kDeploymentMsPerDay + 1) / kDeploymentMsPerDay;
    return bytes.utcDateTime(kDeploymentUnixJulianDay + day, quint32(ms - day * kDeploymentMsPerDay));
}

QByteArray deploymentResult(quint64 opaque, quint64 result)
{
    return FrontPeerMessageBytes().i64(qint64(opaque)).i64(qint64(result)).data();
}

QString deploymentHex(const QByteArray& hash)
{
    return QString::fromLatin1(hash.toHex());
}

}  // namespace

const LoopbackDeployment::Member* LoopbackDeployment::Chat::member(const QByteArray& loginHash) const
{
    for (const Member& m : members) {
        if (m.loginHash == loginHash)
            return &m;
    }
    return nullptr;
}

bool LoopbackDeployment::Chat::removeMember(const QByteArray& loginHash)
{
    const int before = members.size();
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [&](const Member& m) { return m.loginHash == loginHash; }),
                  members.end());
    return members.size() != before;
}

QList<QByteArray> LoopbackDeployment::Chat::membersBut(const QByteArray& loginHash) const
{
    QList<QByteArray> others;
    for (const Member& m : members) {
        if (m.loginHash != loginHash)
            others.append(m.loginHash);
    }
    return others;
}

bool LoopbackDeployment::Chat::isBetween(const QList<QByteArray>& parties) const
{
    for (const Member& m : members) {
        if (!parties.contains(m.loginHash))
            return false;
    }
    for (const QByteArray& party : parties) {
        if (!member(party))
            return false;
    }
    return !members.isEmpty();
}

LoopbackDeployment::LoopbackDeployment(const TestCertificateAuthority& ca, QObject* parent)
    : QObject(parent)
    , ca_(ca)
{
}

LoopbackDeployment::~LoopbackDeployment()
{
    // Sessions closed from here on end no calls: the calls go first.
    for (FrontPeerSession* session : watchedCallSessions_.keys()) {
        disconnect(session->socket(), nullptr, this, nullptr);
        disconnect(session, nullptr, this, nullptr);
    }
    watchedCallSessions_.clear();
    if (front_)
        front_->closeAllSessions();
}

bool LoopbackDeployment::start(quint16 frontPort, quint16 servicePort)
{
    const auto issued = ca_.issueServerCertificate({QStringLiteral("localhost")}, {QStringLiteral("127.0.0.1")});
    FrontServerPeer::Tls tls;
    tls.certificateChain = QSslCertificate::fromData(issued.certificatePem + ca_.certificatePem(), QSsl::Pem);
    tls.privateKey = QSslKey(issued.privateKeyPem, QSsl::Ec);
    if (tls.privateKey.isNull() || tls.certificateChain.size() != 2)
        return false;
    front_ = std::make_unique<FrontServerPeer>(tls);
    logins_ = new FrontLoginResponder(front_.get(), &ca_);
    issuer_ = new FrontCertificateIssuer(front_.get(), &ca_, logins_);
    issuer_->setAccountOf([this](FrontPeerSession* session) {
        const auto it = sessions_.constFind(session);
        // Signed in by password (state 5) or in the full session (state 6):
        // both may ask for certificates, the latter to renew them.
        return it == sessions_.constEnd() ? QString() : deploymentHex(it->loginHash);
    });
    issuer_->setNextSerials(nextSerial_, nextSerial_ + 0x8000);
    // A year, as the servers issue them: well beyond the client's renewal
    // window, so that a sign-in does not at once ask for new certificates.
    issuer_->setValidDays(365);
    const FrontServerPeer::Script previous = front_->script();
    FrontServerPeer::Script script = previous;
    script.onPacket = [this, previous](FrontPeerSession* session, const FrontPeerPacket& packet) {
        if (closedAway(session, packet) || serveAnonymous(session, packet))
            return;
        beforePacket(session, packet);
        if (previous.onPacket)
            previous.onPacket(session, packet);
        afterPacket(session, packet);
    };
    front_->setScript(script);

    service_ = std::make_unique<LoopbackMessageService>(ca_);
    service_->setRealTime(true);
    service_->setSenders(
        [this](const QByteArray& token) {
            const LoopbackAccountDirectory::Account* account = accounts_.findByToken(token);
            return account ? account->loginHash.toHex() : QByteArray();
        },
        [this](const QByteArray& senderId, qint64 chatId) {
            // One-to-one messages go under chat 0, addressed by their public
            // header: their receivers are found when they are announced.
            if (chatId == 0)
                return true;
            const Chat* found = chat(chatId);
            return found && found->member(QByteArray::fromHex(senderId));
        });
    service_->setHistoryKept([this](const QByteArray& readerId, const LoopbackMessageService::StoredMessage& message) {
        return keptInHistory(QByteArray::fromHex(readerId), message);
    });
    service_->setInHistoryOf([this](const QByteArray& readerId, qint64 chatId,
                                    const LoopbackMessageService::StoredMessage& message) {
        return inHistoryOf(QByteArray::fromHex(readerId), chatId, message);
    });
    service_->setCurrentCertificates([this](qint64 chatId, const QByteArray& publicHeader, const QByteArray& senderId) {
        return currentCertificatesOf(chatId, publicHeader, QByteArray::fromHex(senderId));
    });
    connect(service_.get(), &LoopbackMessageService::messagePosted, this, &LoopbackDeployment::onMessagePosted);
    connect(service_.get(), &LoopbackMessageService::serviceMessagePosted, this,
            &LoopbackDeployment::onServiceMessagePosted);
    connect(service_.get(), &LoopbackMessageService::messageEdited, this, [this](int index, const QByteArray& editor) {
        const LoopbackMessageService::StoredMessage message = service_->storedMessages().value(index);
        service_->postEditNotice(index, receiversOf(message.chatId, message.publicHeader), editor);
    });
    // Told of a request before it is answered: a refusal set now answers it.
    connect(service_.get(), &LoopbackMessageService::requestReceived, this, [this](int index) {
        if (!editsRefused_)
            return;
        const LoopbackMessageService::Request request = service_->requests().value(index);
        if (request.method != "POST"
            || (request.path != "/encrypted_chat_message_v2" && request.path != "/chat_message_v2"))
            return;
        static const QRegularExpression edit(QStringLiteral("\"editMessageId\"\\s*:\\s*[1-9]"));
        if (!edit.match(QString::fromLatin1(request.body)).hasMatch())
            return;
        ++refusedEdits_;
        LoopbackMessageService::Answer refusal;
        refusal.status = 400;
        service_->failNextRequests(request.path, 1, refusal);
    });
    callServer_ = std::make_unique<LoopbackCallServer>();
    connect(callServer_.get(), &LoopbackCallServer::byeReceived, this, &LoopbackDeployment::onCallBye);
    groupRelay_ = std::make_unique<LoopbackGroupRelay>();
    connect(groupRelay_.get(), &LoopbackGroupRelay::memberLeft, this, &LoopbackDeployment::onGroupRelayMemberLeft);
    return front_->listenOnLoopback(frontPort) && service_->start(servicePort) && callServer_->listen()
           && groupRelay_->listen();
}

quint16 LoopbackDeployment::frontPort() const
{
    return front_ ? front_->serverPort() : 0;
}

quint16 LoopbackDeployment::servicePort() const
{
    return service_ ? service_->port() : 0;
}

QByteArray LoopbackDeployment::serviceUrl() const
{
    return service_ ? service_->baseUrl() : QByteArray();
}

LoopbackAccountDirectory::Account& LoopbackDeployment::addAccount(const QString& login, const QString& password)
{
    return accounts_.add(login, password);
}

TestCertificateAuthority::Issued LoopbackDeployment::certifyDevice(const QByteArray& loginHash, qint64 deviceHash)
{
    LoopbackAccountDirectory::Account* account = accounts_.find(loginHash);
    if (!account || !logins_)
        return {};
    const quint64 serial = nextSerial_ + 0x4000 + quint64(account->loginSerials.size()) * 0x100
                           + quint64(accounts_.loginHashes().indexOf(loginHash));
    const TestCertificateAuthority::Issued issued =
        ca_.issueLoginCertificate(serial, QString::number(quint64(deviceHash), 16));
    if (issued.certificatePem.isEmpty())
        return {};
    logins_->registerCertificate(serial, issued.certificatePem);
    account->loginSerials.append(serial);
    account->loginCertificates.append(issued.certificatePem);
    return issued;
}

const LoopbackDeployment::Chat* LoopbackDeployment::chat(qint64 chatId) const
{
    const auto it = chats_.constFind(chatId);
    return it == chats_.constEnd() ? nullptr : &it.value();
}

QList<FrontPeerSession*> LoopbackDeployment::onlineSessions(const QByteArray& loginHash) const
{
    QList<FrontPeerSession*> found;
    for (auto it = sessions_.constBegin(); it != sessions_.constEnd(); ++it) {
        if (it->fullSession && it->loginHash == loginHash && !it.key()->isClosed())
            found.append(it.key());
    }
    return found;
}

void LoopbackDeployment::dropSessions(const QByteArray& loginHash)
{
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->loginHash == loginHash) {
            if (!it.key()->isClosed())
                it.key()->close();
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
}

void LoopbackDeployment::setAway(const QByteArray& loginHash, bool away)
{
    if (!away) {
        away_.remove(loginHash);
        return;
    }
    away_.insert(loginHash);
    dropSessions(loginHash);
}

bool LoopbackDeployment::closedAway(FrontPeerSession* session, const FrontPeerPacket& packet)
{
    if (away_.isEmpty() || (packet.command != 0x0865 && packet.command != 0x084A))
        return false;
    const FrontPeerLogin login = packet.command == 0x0865 ? FrontPeerLogin::parsePassword(packet.body)
                                                           : FrontPeerLogin::parseCertificate(packet.body);
    if (!away_.contains(login.loginHash))
        return false;
    session->close();
    return true;
}

void LoopbackDeployment::refuse(FrontPeerSession* session, quint16 command, const QString& why, quint64 opaque,
                                bool answer)
{
    const QString line = QStringLiteral("0x%1 refused: %2").arg(command, 4, 16, QLatin1Char('0')).arg(why);
    qCWarning(lcLoopbackDeployment).noquote() << line;
    refusals_ << line;
    if (answer)
        session->send(quint16(command | 0x8000), deploymentResult(opaque, ResultRefused));
}

// Chooses the login responder's answer for the account the login names: its
// token, or the refusal the real server gives.
void LoopbackDeployment::beforePacket(FrontPeerSession* session, const FrontPeerPacket& packet)
{
    if (packet.command == 0x08B8 || packet.command == 0x08C4) {
        beforeContinue(session, packet);
        return;
    }
    if (packet.command != 0x0865 && packet.command != 0x084A)
        return;
    FrontLoginResponder::Answer answer;
    answer.token.clear();
    const bool password = packet.command == 0x0865;
    const FrontPeerLogin login =
        password ? FrontPeerLogin::parsePassword(packet.body) : FrontPeerLogin::parseCertificate(packet.body);
    const LoopbackAccountDirectory::Account* account = nullptr;
    if (password) {
        account = accounts_.find(login.loginHash);
        logins_->setExpectedPasswordProof(account ? account->passwordProof : login.passwordProof);
        if (!account)
            answer.result = ResultNoSuchUser;
        else if (account->passwordProof != login.passwordProof)
            answer.result = ResultBadPassword;
    } else {
        account = accounts_.findByLoginSerial(quint64(login.loginCertId));
        if (!account || account->loginHash != login.loginHash)
            answer.result = ResultCertificateNotFound;
    }
    if (answer.result == 0 && account)
        answer.result = accountRefusal(*account, login, password);
    if (answer.result == 0 && account)
        answer.token = LoopbackAccountDirectory::deviceToken(*account, login.deviceHash);
    // The certificate a call's key agreement checks the peer's against,
    // below the pinned authority: here that authority itself.
    const QList<QSslCertificate> authority = QSslCertificate::fromData(ca_.certificatePem(), QSsl::Pem);
    answer.withOptionalData = !authority.isEmpty();
    answer.optionalData = authority.isEmpty() ? QByteArray() : authority.first().toDer();
    logins_->setAnswer(answer);
    pending_.insert(session, {answer.result == 0 && account ? account->loginHash : QByteArray(), packet.command});
}

void LoopbackDeployment::afterLogin(FrontPeerSession* session, const FrontPeerPacket& packet)
{
    const Pending pending = pending_.take(session);
    const FrontLoginResponder::Login& login = logins_->logins().last();
    if (!login.problems.isEmpty()) {
        refuse(session, packet.command, login.problems.join(QStringLiteral("; ")), 0, false);
        return;
    }
    LoopbackAccountDirectory::Account* account = accounts_.find(pending.loginHash);
    if (!account)
        return;
    const bool full = packet.command == 0x084A;
    sessions_.insert(session, {account->loginHash, full, login.fields.deviceHash,
                               full ? quint64(login.fields.loginCertId) : 0});
    noteDevice(session, *account, login.fields, !full);
    if (full) {
        // What was kept for the account reaches this device right after the
        // answers to the login's own requests.
        QList<Waiting> waiting =
            waiting_.take(account->loginHash) + waitingForDevice_.take({account->loginHash, login.fields.deviceHash});
        std::sort(waiting.begin(), waiting.end(),
                  [](const Waiting& a, const Waiting& b) { return a.serial < b.serial; });
        for (const Waiting& kept : waiting) {
            if (!kept.serviceMessageId.isEmpty())
                serviceMessagesReached_[{account->loginHash, login.fields.deviceHash}].insert(kept.serviceMessageId);
        }
        // The settings first: they name the message service, and a client
        // asks it for the service messages the answers list as soon as it
        // reads them (a request made before the service is named is lost).
        sendClientSettings(session);
        answerEmbedded(session, *account, login.fields.deviceHash, login.fields.embedded);
        for (const Waiting& kept : waiting)
            session->sendNotification(0x085B, 0x0860, kept.body);
        waitingMessages_.remove(account->loginHash);
    }
    emit signedIn(account->loginHash, full);
}

void LoopbackDeployment::noteIssued(FrontPeerSession* session)
{
    const QList<FrontCertificateIssuer::Issued>& issued = issuer_->issued();
    LoopbackAccountDirectory::Account* account = accounts_.find(sessions_.value(session).loginHash);
    for (; issuedSeen_ < issued.size(); ++issuedSeen_) {
        if (!account)
            continue;
        account->loginSerials.append(issued.at(issuedSeen_).loginSerial);
        account->loginCertificates.append(issued.at(issuedSeen_).loginCertificatePem);
        account->encryptionCertificates.append(issued.at(issuedSeen_).encryptionCertificatePem);
    }
}

// Every device's certificates, as another user's are served: a sender wraps
// message keys for the elliptic-curve login ones only, so the account's other
// devices can read what it sends.
void LoopbackDeployment::answerOwnCertificates(FrontPeerSession* session,
                                               const LoopbackAccountDirectory::Account& account, quint64 opaque)
{
    const QList<QByteArray> certificates = servedCertificatesOf(account);
    FrontPeerMessageBytes body;
    body.i64(qint64(opaque)).i64(0).i8(0).i32(certificates.size());
    for (const QByteArray& certificate : certificates)
        body.bytes(certificate);
    session->send(0x8B4B, body.data());
}

void LoopbackDeployment::answerEmbedded(FrontPeerSession* session, const LoopbackAccountDirectory::Account& account,
                                        qint64 deviceHash, const QList<FrontPeerLogin::Embedded>& embedded)
{
    for (const FrontPeerLogin::Embedded& request : embedded) {
        FrontPeerCursor cursor(request.body);
        const quint64 opaque = cursor.u64();
        if (request.command == 0x0B4B) {
            answerOwnCertificates(session, account, opaque);
        } else if (request.command == 0x0868) {
            const FrontPeerCursor::DateTime since = cursor.dateTime();
            cursor.u32();  // the version of the answer asked for
            if (!cursor.atEnd() || since.timeKind > 1) {
                refuse(session, request.command, QStringLiteral("malformed"), opaque, false);
                session->sendEnvelope(0x8868, opaque, FrontPeerMessageBytes().i64(qint64(ResultRefused)).i32(0).data());
                continue;
            }
            const qint64 sinceMs = (since.julianDay - kDeploymentUnixJulianDay) * kDeploymentMsPerDay + since.msOfDay;
            session->sendEnvelope(0x8868, opaque, modifiedChats(account.loginHash, sinceMs));
        } else if (request.command == 0x086A) {
            const QList<qint64> unread = chatsUnreadBy({account.loginHash, deviceHash});
            FrontPeerMessageBytes body;
            body.i64(qint64(opaque)).i64(0).i32(unread.size());
            for (qint64 chatId : unread)
                body.i64(chatId);
            session->send(0x886A, body.data());
        }
    }
}

// What the servers count as read by a device is not laid down: here a service
// message that reached the device over its connection is read, and so is
// every one up to the pointer the device set for its chat after fetching.
QList<qint64> LoopbackDeployment::chatsUnreadBy(const Device& device) const
{
    const QByteArray reader = device.first.toHex();
    const QSet<QByteArray> reached = serviceMessagesReached_.value(device);
    const QHash<qint64, QByteArray> pointers = serviceReadPointers_.value(device);
    const LoopbackAccountDirectory::Account* self = accounts_.find(device.first);
    QList<qint64> unread;
    for (const LoopbackMessageService::StoredServiceMessage& message : service_->storedServiceMessages()) {
        // The sender hears of its own only when it is addressed, or when
        // another of its devices posted it.
        const bool fromAnotherDevice = self && !message.senderToken.isEmpty() && message.senderToken != self->token
                                       && message.senderToken != LoopbackAccountDirectory::deviceToken(*self, device.second);
        if (unread.contains(message.chatId)
            || (message.receivers.isEmpty() && message.senderId == reader && !fromAnotherDevice)
            || reached.contains(message.idText()))
            continue;
        const Chat* found = chat(message.chatId);
        const bool addressed = message.receivers.isEmpty() ? found && found->member(device.first)
                                                           : message.receivers.contains(reader);
        quint64 t = 0;
        quint64 c = 0;
        const bool pointed = LoopbackMessageService::StoredServiceMessage::idOfText(pointers.value(message.chatId), &t, &c);
        if (addressed && (!pointed || message.after(t, c)))
            unread.append(message.chatId);
    }
    std::sort(unread.begin(), unread.end());
    return unread;
}

void LoopbackDeployment::setServiceReadPointers(FrontPeerSession* session, const Session& reader, quint64 opaque,
                                                FrontPeerCursor& cursor)
{
    QHash<qint64, QByteArray> pointers;
    const quint32 count = cursor.u32();
    for (quint32 i = 0; i < count && cursor.ok(); ++i) {
        const qint64 chatId = qint64(cursor.u64());
        pointers.insert(chatId, cursor.bytes());
    }
    bool readable = cursor.atEnd();
    for (auto it = pointers.cbegin(); readable && it != pointers.cend(); ++it) {
        quint64 t = 0;
        quint64 c = 0;
        readable = LoopbackMessageService::StoredServiceMessage::idOfText(it.value(), &t, &c);
    }
    if (!readable) {
        refuse(session, 0x086B, QStringLiteral("malformed"), opaque, true);
        return;
    }
    QHash<qint64, QByteArray>& stored = serviceReadPointers_[{reader.loginHash, reader.deviceHash}];
    for (auto it = pointers.cbegin(); it != pointers.cend(); ++it)
        stored.insert(it.key(), it.value());
    session->send(0x886B, deploymentResult(opaque, 0));
}

QByteArray LoopbackDeployment::modifiedChats(const QByteArray& loginHash, qint64 sinceMs) const
{
    // Each chat of the user with what its devices need to catch up on: the
    // newest message of its history and the others' messages past the user's
    // read pointer. A device back reads them here whether or not another of
    // the account's devices was online when they came; only those kept for
    // the account itself come after this answer, each in its own
    // announcement, which then counts it and carries the newest.
    struct Changed
    {
        const Chat* chat = nullptr;
        qint64 changedMs = 0;
        int unread = 0;
        const LoopbackMessageService::StoredMessage* last = nullptr;
        bool waiting = false;
    };
    const QByteArray self = loginHash.toHex();
    const QSet<qint64> waiting = waitingMessages_.value(loginHash);
    const QList<LoopbackMessageService::StoredMessage>& messages = service_->storedMessages();
    QList<Changed> changed;
    for (const Chat& chat : chats_) {
        if (!chat.member(loginHash))
            continue;
        Changed entry;
        entry.chat = &chat;
        entry.changedMs = chat.changedMs;
        const qint64 lastRead = chat.lastRead.value(loginHash);
        for (const LoopbackMessageService::StoredMessage& message : messages) {
            if (!inHistoryOf(loginHash, chat.id, message) || !keptInHistory(loginHash, message))
                continue;
            entry.changedMs = std::max(entry.changedMs, message.created);
            if (waiting.contains(message.messageId)) {
                entry.waiting = true;
                continue;
            }
            if (!entry.last || message.messageId > entry.last->messageId)
                entry.last = &message;
            if (message.senderId != self && message.messageId > lastRead)
                ++entry.unread;
        }
        if (entry.changedMs > sinceMs)
            changed.append(entry);
    }
    FrontPeerMessageBytes body;
    body.i64(0).i32(changed.size());
    for (const Changed& entry : qAsConst(changed)) {
        const LoopbackMessageService::StoredMessage* last = entry.waiting ? nullptr : entry.last;
        body.i64(entry.chat->id)
            .i64(entry.chat->lastRead.value(loginHash))
            .i32(entry.unread)
            .boolean(false)
            .boolean(false)
            .i64(0)               // first message id
            .bytes(QByteArray())  // first service message id
            .bytes(QByteArray()); // last service message id
        if (!last) {
            body.i64(0).bytes(QByteArray());
            deploymentDateTime(body, entry.changedMs).boolean(false).bytes(QByteArray()).i64(0).bytes(QByteArray());
        } else {
            // The newest message as its announcement carries it; its files
            // as a count and one record per file.
            FrontPeerMessageBytes files;
            if (!last->files.isEmpty())
                files.i32(last->files.size());
            for (const LoopbackMessageService::StoredMessage::File& file : last->files)
                files.bytes(FrontPeerMessageBytes::fileRecord({file.fileId, file.url, file.size}));
            body.i64(last->messageId).bytes(last->encryptedData);
            deploymentDateTime(body, last->created)
                .boolean(last->encrypted)
                .bytes(QByteArray::fromHex(last->senderId))
                // As in the announcement: the sender's id of the message.
                .i64(last->senderMessageId)
                .bytes(files.data());
        }
        body.i32(0)   // unread mentions
            .i32(0);  // their message ids
    }
    return body.data();
}

// The settings the front server pushes to a client in the full session: the
// message service's address among them.
void LoopbackDeployment::sendClientSettings(FrontPeerSession* session)
{
    const QString key = QStringLiteral("smapi.endpoint");
    const QString value = QString::fromLatin1(serviceUrl());
    FrontPeerMessageBytes body;
    body.i8(0).i32(1).text(key).text(value).i64(qint64(kDeploymentClientSettingsHash));
    session->send(0x085E, body.data());
}

bool LoopbackDeployment::takeParted(FrontPeerSession* session, const FrontPeerPacket& packet, quint64* opaque,
                                    QByteArray* payload)
{
    const FrontPeerPacket::Envelope envelope = packet.envelope();
    if (!envelope.valid || envelope.isNull) {
        refuse(session, packet.command, QStringLiteral("not an envelope"), envelope.opaque, envelope.valid);
        return false;
    }
    *opaque = envelope.opaque;
    if (envelope.part == kDeploymentWholePart) {
        *payload = envelope.data;
        return true;
    }
    const QPair<FrontPeerSession*, quint64> key(session, envelope.opaque);
    Parted& parted = parted_[key];
    const bool inOrder = envelope.part == kDeploymentLastPart ? parted.nextPart >= 0 : envelope.part == parted.nextPart;
    if (!inOrder || parted.data.size() + envelope.data.size() > kDeploymentMaxPartedPayload) {
        parted_.remove(key);
        refuse(session, packet.command, QStringLiteral("part %1 out of place").arg(envelope.part), envelope.opaque, true);
        return false;
    }
    parted.data += envelope.data;
    ++parted.nextPart;
    if (envelope.part != kDeploymentLastPart)
        return false;
    *payload = parted_.take(key).data;
    return true;
}

void LoopbackDeployment::afterPacket(FrontPeerSession* session, const FrontPeerPacket& packet)
{
    const quint16 command = packet.command;
    if (command == 0x0865 || command == 0x084A) {
        afterLogin(session, packet);
        return;
    }
    if (command == 0x0821) {
        noteIssued(session);
        return;
    }
    // Served by the issuer or the login responder, or without an answer.
    if (command == 0x0820 || command == 0x0815 || command == 0x08B8 || command == 0x08C4)
        return;
    const auto it = sessions_.constFind(session);
    if (it == sessions_.constEnd() || !it->fullSession) {
        refuse(session, command, QStringLiteral("session not signed in"), 0, false);
        return;
    }
    LoopbackAccountDirectory::Account* account = accounts_.find(it->loginHash);
    if (!account)
        return;
    if (command == 0x0B48 || command == 0x0B1A || command == 0x0B0B) {
        quint64 opaque = 0;
        QByteArray payload;
        if (!takeParted(session, packet, &opaque, &payload))
            return;
        if (command == 0x0B48)
            publishCard(session, *account, opaque, payload);
        else if (command == 0x0B1A)
            createGroupChat(session, account->loginHash, opaque, payload);
        else
            updateAvatar(session, account->loginHash, opaque, payload);
        return;
    }
    FrontPeerCursor cursor(packet.body);
    const quint64 opaque = cursor.u64();
    if (!cursor.ok()) {
        refuse(session, command, QStringLiteral("no opaque"), 0, false);
        return;
    }
    switch (command) {
    case 0x0B47:
    case 0x0B12:
    case 0x0B13:
    case 0x0B14:
    case 0x0C01:
    case 0x0C02:
    case 0x0C03:
    case 0x0C05:
        serveContacts(session, *account, packet, opaque, cursor);
        return;
    case 0x0B4B:
        // Asked again after the login: the same answer.
        cursor.u64();  // the hash of the certificates the device knows
        if (!cursor.ok() || !cursor.atEnd()) {
            refuse(session, command, QStringLiteral("malformed"), opaque, false);
            session->send(0x8B4B, FrontPeerMessageBytes().i64(qint64(opaque)).i64(qint64(ResultRefused)).data());
            return;
        }
        answerOwnCertificates(session, *account, opaque);
        return;
    case 0x0B50:
    case 0x0B51:
        serveCertificates(session, *account, packet, opaque, cursor);
        return;
    case 0x086B:
        setServiceReadPointers(session, it.value(), opaque, cursor);
        return;
    case 0x0914:
    case 0x0915:
    case 0x0916:
    case 0x0917:
    case 0x0918:
        serveCalls(session, it.value(), command, opaque, cursor);
        return;
    case 0x0B20:
    case 0x0B24:
    case 0x0B26:
    case 0x0B27:
    case 0x0B30:
    case 0x8B25:
        serveGroupCalls(session, it.value(), command, opaque, cursor);
        return;
    case 0x0B2E:
    case 0x0B0D:
    case 0x0B1B:
    case 0x0B16:
    case 0x0B1C:
    case 0x0B03:
    case 0x0B05:
    case 0x0B07:
    case 0x0B04:
    case 0x0B10:
    case 0x0B15:
    case 0x0C0A:
    case 0x0B17:
    case 0x0B18:
    case 0x0861:
    case 0x0856:
        serveChats(session, *account, packet, opaque, cursor);
        return;
    default:
        if (!serveAccount(session, *account, it->deviceHash, command, opaque, cursor))
            refuse(session, command, QStringLiteral("not served by the deployment"), opaque, false);
    }
}

void LoopbackDeployment::serveContacts(FrontPeerSession* session, LoopbackAccountDirectory::Account& account,
                                       const FrontPeerPacket& packet, quint64 opaque, FrontPeerCursor& cursor)
{
    const quint16 command = packet.command;
    // The block list: the login hashes as a byte-array list (count, then
    // each with its length).
    if (command == 0x0B12) {
        if (!cursor.atEnd()) {
            refuse(session, command, QStringLiteral("malformed"), opaque, false);
            return;
        }
        FrontPeerMessageBytes payload;
        payload.i64(qint64(opaque)).i64(0).i32(account.blocked.size());
        for (const QByteArray& blocked : account.blocked)
            payload.bytes(blocked);
        session->send(0x8B12, payload.data());
        return;
    }
    if (command == 0x0C03) {
        cursor.u64();  // the time stamp of the caller's last update
        if (!cursor.atEnd()) {
            refuse(session, command, QStringLiteral("malformed"), opaque, false);
            return;
        }
        // Those removed are listed too, marked so (bit 0), for the devices
        // that still show them.
        const QList<QByteArray> removed = removedContacts_.value(account.loginHash);
        FrontPeerMessageBytes payload;
        payload.i64(0).i32(account.contacts.size() + removed.size());
        for (const QByteArray& contact : account.contacts)
            payload.raw(FrontPeerContactBytes::contactListRecord(contact, 0, 0));
        for (const QByteArray& contact : removed)
            payload.raw(FrontPeerContactBytes::contactListRecord(contact, 0, 1));
        session->sendEnvelope(0x8C03, opaque, payload.data());
        return;
    }
    const QByteArray loginHash = cursor.bytes();
    if (!cursor.atEnd() || loginHash.size() != 32) {
        if (command == 0x0C05)
            session->sendEnvelope(0x8C05, opaque, FrontPeerMessageBytes().i64(qint64(ResultRefused)).bytes({}).data());
        else
            session->send(quint16(command | 0x8000), command == 0x0B47
                                                         ? FrontPeerMessageBytes()
                                                               .i64(qint64(opaque))
                                                               .i64(qint64(ResultRefused))
                                                               .bytes(QByteArray())
                                                               .data()
                                                         : deploymentResult(opaque, ResultRefused));
        refuse(session, command, QStringLiteral("malformed"), opaque, false);
        return;
    }
    const LoopbackAccountDirectory::Account* other = accounts_.find(loginHash);
    const quint64 result = other ? 0 : ResultNoSuchContact;
    if (command == 0x0B47) {
        session->send(0x8B47,
                      FrontPeerMessageBytes().i64(qint64(opaque)).i64(qint64(result)).bytes(other ? other->vCard : QByteArray()).data());
    } else if (command == 0x0C05) {
        session->sendEnvelope(
            0x8C05, opaque,
            FrontPeerMessageBytes().i64(qint64(result)).bytes(other ? other->vCard : QByteArray()).data());
    } else if (command == 0x0C01 || command == 0x0C02) {
        const bool changed = command == 0x0C01 ? other && !account.contacts.contains(loginHash)
                                               : account.contacts.removeAll(loginHash) > 0;
        QList<QByteArray>& removed = removedContacts_[account.loginHash];
        if (changed && command == 0x0C01) {
            account.contacts.append(loginHash);
            removed.removeAll(loginHash);
        } else if (changed) {
            removed.append(loginHash);
        }
        session->send(quint16(command | 0x8000), deploymentResult(opaque, result));
        // The account's other devices hear the list changed and ask for it;
        // the notice names the device that changed it.
        if (changed) {
            postNotice(Chat(), {account.loginHash}, account.loginHash, "com.zorvek.service.contactlist.updated.v1",
                       deploymentNoticePayload(loginHash, sessions_.value(session).deviceHash), session);
        }
    } else {
        account.blocked.removeAll(loginHash);
        if (other && command == 0x0B13)
            account.blocked.append(loginHash);
        session->send(quint16(command | 0x8000), deploymentResult(opaque, result));
    }
}

// The certificates of another user's devices, or of every member of a group
// chat, for the sender to encrypt to (the login keys are the elliptic-curve
// ones the message keys are wrapped for). The full set every time: the client's
// known-certificates hash is not compared.
void LoopbackDeployment::serveCertificates(FrontPeerSession* session, const LoopbackAccountDirectory::Account& account,
                                           const FrontPeerPacket& packet, quint64 opaque, FrontPeerCursor& cursor)
{
    const quint16 command = packet.command;
    const bool group = command == 0x0B51;
    const QByteArray receiver = group ? QByteArray() : cursor.bytes();
    const qint64 groupId = group ? qint64(cursor.u64()) : 0;
    cursor.u64();  // the hash of the certificates the client knows
    QList<QByteArray> certificates;
    quint64 result = 0;
    if (!cursor.atEnd()) {
        refuse(session, command, QStringLiteral("malformed"), opaque, false);
        result = ResultRefused;
    } else if (group) {
        const Chat* found = chat(groupId);
        if (!found || !found->group || !found->member(account.loginHash)) {
            refuse(session, command, QStringLiteral("chat %1 is not the user's").arg(groupId), opaque, false);
            result = ResultRefused;
        } else {
            certificates = currentCertificatesOf(groupId, QByteArray(), account.loginHash);
        }
    } else if (const LoopbackAccountDirectory::Account* holder = accounts_.find(receiver)) {
        certificates = servedCertificatesOf(*holder);
    } else {
        result = ResultNoSuchUser;
    }
    FrontPeerMessageBytes list;
    list.i32(certificates.size());
    for (const QByteArray& certificate : certificates)
        list.bytes(certificate);
    if (group) {
        session->sendEnvelope(0x8B51, opaque, FrontPeerMessageBytes().i64(groupId).i8(0).raw(list.data()).data());
    } else {
        session->send(0x8B50,
                      FrontPeerMessageBytes().i64(qint64(opaque)).i64(qint64(result)).i8(0).raw(list.data()).data());
    }
}

// The account's certificates as a server hands them out: none past its end,
// which no sender may encrypt to (a device renewed from an expired pair still
// has it among its own).
QList<QByteArray> LoopbackDeployment::servedCertificatesOf(const LoopbackAccountDirectory::Account& account)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QByteArray> served;
    for (const QByteArray& pem : account.loginCertificates + account.encryptionCertificates) {
        const QList<QSslCertificate> parsed = QSslCertificate::fromData(pem, QSsl::Pem);
        if (parsed.isEmpty() || parsed.first().expiryDate() > now)
            served.append(pem);
    }
    return served;
}

QList<QByteArray> LoopbackDeployment::currentCertificatesOf(qint64 chatId, const QByteArray& publicHeader,
                                                            const QByteArray& sender) const
{
    QList<QByteArray> certificates;
    if (chatId != 0) {
        // A group's senders encrypt to every member's devices, their own too.
        if (const Chat* found = chat(chatId)) {
            for (const Member& member : found->members) {
                if (const LoopbackAccountDirectory::Account* holder = accounts_.find(member.loginHash))
                    certificates += servedCertificatesOf(*holder);
            }
        }
        return certificates;
    }
    // A one-to-one message's receiver is the other user its header names.
    for (const QByteArray& receiver : receiversOf(0, publicHeader)) {
        if (receiver == sender)
            continue;
        if (const LoopbackAccountDirectory::Account* holder = accounts_.find(receiver))
            certificates += servedCertificatesOf(*holder);
    }
    return certificates;
}

void LoopbackDeployment::publishCard(FrontPeerSession* session, LoopbackAccountDirectory::Account& account,
                                     quint64 opaque, const QByteArray& payload)
{
    FrontPeerCursor cursor(payload);
    const QByteArray vCard = cursor.bytes();
    const QByteArray avatar = cursor.bytes();
    const quint32 count = cursor.u32();
    for (quint32 i = 0; i < count && cursor.ok(); ++i) {
        for (int b = 0; b < 32; ++b)
            cursor.u8();
    }
    if (!cursor.atEnd() || !FrontPeerContactBytes::readVCard(vCard).ok) {
        refuse(session, 0x0B48, QStringLiteral("malformed card"), opaque, true);
        return;
    }
    account.vCard = vCard;
    account.avatar = avatar;
    session->send(0x8B48, deploymentResult(opaque, 0));
}

bool LoopbackDeployment::addGroup(const Chat& chat)
{
    if (!chat.group || chat.id <= 0 || chats_.contains(chat.id))
        return false;
    chats_.insert(chat.id, chat);
    // Ids the deployment hands out itself come after it.
    nextChatId_ = std::max(nextChatId_, chat.id + 1);
    return true;
}

qint64 LoopbackDeployment::singleChat(const QByteArray& a, const QByteArray& b, qint64 properties)
{
    if (const qint64 id = singleChatBetween(a, b))
        return id;
    Chat chat;
    chat.id = nextChatId_++;
    chat.properties = properties;
    chat.createdMs = QDateTime::currentMSecsSinceEpoch();
    chat.members = {Member{a, false, {}}};
    if (b != a)
        chat.members.append(Member{b, false, {}});
    chats_.insert(chat.id, chat);
    return chat.id;
}

// A read pointer of a one-to-one chat (chat 0, as its messages are posted):
// the message read names the conversation, and its other party hears of it
// under the single chat the two share.
void LoopbackDeployment::readOneToOne(FrontPeerSession* session, const QByteArray& reader, quint64 opaque,
                                      qint64 lastRead)
{
    QList<QByteArray> parties;
    for (const LoopbackMessageService::StoredMessage& message : service_->storedMessages()) {
        if (message.chatId == 0 && message.messageId == lastRead)
            parties = receiversOf(0, message.publicHeader);
    }
    if (!parties.contains(reader)) {
        refuse(session, 0x0856, QStringLiteral("message %1 is not the reader's").arg(lastRead), opaque, true);
        return;
    }
    session->send(0x8856, deploymentResult(opaque, 0));
    for (const QByteArray& other : qAsConst(parties)) {
        if (other == reader)
            continue;
        Chat& chat = chats_[singleChat(reader, other, 0x200)];
        chat.lastRead.insert(reader, lastRead);
        const QByteArray body = FrontPeerMessageBytes().i64(chat.id).bytes(reader).i64(lastRead).data();
        for (FrontPeerSession* target : onlineSessions(other))
            target->send(0x085C, body);
        notifyReadersOtherDevices(session, reader, body);
    }
}

// What one device of the reader read, its other devices read too: they hear
// the reader's own pointer, as the other party does.
void LoopbackDeployment::notifyReadersOtherDevices(FrontPeerSession* session, const QByteArray& reader,
                                                   const QByteArray& body)
{
    for (FrontPeerSession* target : onlineSessions(reader)) {
        if (target != session)
            target->send(0x085C, body);
    }
}

qint64 LoopbackDeployment::singleChatBetween(const QByteArray& a, const QByteArray& b) const
{
    for (const Chat& chat : chats_) {
        if (!chat.group && chat.isBetween({a, b}))
            return chat.id;
    }
    return 0;
}

void LoopbackDeployment::createGroupChat(FrontPeerSession* session, const QByteArray& creator, quint64 opaque,
                                         const QByteArray& payload)
{
    FrontPeerCursor cursor(payload);
    Chat chat;
    chat.group = true;
    chat.name = cursor.bytes();
    chat.image = cursor.bytes();
    chat.smallImage = cursor.bytes();
    const quint32 count = cursor.u32();
    QList<Member> members;
    for (quint32 i = 0; i < count && cursor.ok(); ++i) {
        Member member;
        member.loginHash = cursor.bytes();
        member.description = cursor.bytes();
        member.accepted = false;
        members.append(member);
    }
    chat.properties = qint64(cursor.u64());
    Member owner;
    owner.loginHash = creator;
    owner.administrator = true;
    owner.description = cursor.bytes();
    if (!cursor.atEnd()) {
        refuse(session, 0x0B1A, QStringLiteral("malformed"), opaque, false);
        session->send(0x8B1A, FrontPeerMessageBytes().i64(qint64(opaque)).i64(qint64(ResultRefused)).i64(0).data());
        return;
    }
    chat.members.append(owner);
    for (const Member& member : members) {
        if (!accounts_.find(member.loginHash)) {
            session->send(0x8B1A, FrontPeerMessageBytes().i64(qint64(opaque)).i64(qint64(ResultNoSuchUser)).i64(0).data());
            return;
        }
        if (!chat.member(member.loginHash))
            chat.members.append(member);
    }
    chat.id = nextChatId_++;
    chat.createdMs = QDateTime::currentMSecsSinceEpoch();
    chat.changedMs = chat.createdMs;
    chats_.insert(chat.id, chat);
    session->send(0x8B1A, FrontPeerMessageBytes().i64(qint64(opaque)).i64(0).i64(chat.id).data());
    // Every member learns of it from its notice, signed in or not, the creator
    // too: her other devices learn the chat from it, and the device that made
    // it, which has the chat from the answer, keeps the notice in its history.
    postNotice(chat, receiversOfNotice(chat, {}), creator, "com.zorvek.service.groupchat.created.v4",
               chatNoticeBytes(chat, creator).data());
}

void LoopbackDeployment::serveChats(FrontPeerSession* session, const LoopbackAccountDirectory::Account& account,
                                    const FrontPeerPacket& packet, quint64 opaque, FrontPeerCursor& cursor)
{
    const quint16 command = packet.command;
    const QByteArray& self = account.loginHash;
    if (command == 0x0B2E) {
        const QByteArray other = cursor.bytes();
        const qint64 properties = qint64(cursor.u64());
        FrontPeerMessageBytes body;
        body.i64(qint64(opaque));
        // With oneself: the account's private chat.
        if (!cursor.atEnd() || !accounts_.find(other)) {
            if (!cursor.atEnd())
                refuse(session, command, QStringLiteral("malformed"), opaque, false);
            session->send(0x8B2E, body.i64(qint64(cursor.atEnd() ? ResultNoSuchUser : ResultRefused)).i64(0).i64(0).bytes({}).data());
            return;
        }
        const qint64 id = singleChat(self, other, properties);
        // The history starts after what the user deleted of it.
        const QHash<QByteArray, qint64>& deletedUpTo = chats_.value(id).deletedUpTo;
        const auto deleted = deletedUpTo.constFind(self);
        const qint64 horizon = deleted == deletedUpTo.constEnd() ? 0 : deleted.value() + 1;
        const QByteArray answer = body.i64(0).i64(id).i64(horizon).bytes(QByteArray()).data();
        if (singleChatAnswerDelayMs_ <= 0) {
            session->send(0x8B2E, answer);
            return;
        }
        const QPointer<FrontPeerSession> asker(session);
        ++heldSingleChatAnswers_;
        QTimer::singleShot(singleChatAnswerDelayMs_, this, [this, asker, answer] {
            --heldSingleChatAnswers_;
            if (asker && !asker->isClosed())
                asker->send(0x8B2E, answer);
        });
        return;
    }
    if (command == 0x0B16) {
        if (!cursor.atEnd()) {
            refuse(session, command, QStringLiteral("malformed"), opaque, true);
            return;
        }
        QList<qint64> ids;
        for (const Chat& chat : qAsConst(chats_)) {
            if (chat.group && chat.member(self))
                ids.append(chat.id);
        }
        FrontPeerMessageBytes body;
        body.i64(qint64(opaque)).i64(0).i32(ids.size());
        for (qint64 id : ids)
            body.i64(id);
        session->send(0x8B16, body.data());
        return;
    }
    if (command == 0x0B05) {
        updateMembers(session, self, opaque, cursor);
        return;
    }
    const qint64 chatId = qint64(cursor.u64());
    QByteArray user;
    QByteArray description;
    QByteArray name;
    qint64 lastRead = 0;
    quint8 set = 0;
    if (command == 0x0B1C || command == 0x0B03 || command == 0x0B18)
        user = cursor.bytes();
    if (command == 0x0B1C)
        description = cursor.bytes();
    if (command == 0x0B10)
        name = cursor.bytes();
    if (command == 0x0B18 || command == 0x0B17)
        set = cursor.u8();
    if (command == 0x0856)
        lastRead = qint64(cursor.u64());
    const bool wellFormed = cursor.atEnd() && set <= 1;
    if (command == 0x0856 && chatId == 0 && wellFormed) {
        readOneToOne(session, self, opaque, lastRead);
        return;
    }
    const auto found = chats_.find(chatId);
    if (command == 0x0C0A && wellFormed && found != chats_.end() && found->excluded.contains(self)) {
        deleteForUser(session, command, found.value(), self, opaque);
        return;
    }
    // A chat the user has no more is deleted already (a client sends its
    // deletion again until it hears so).
    if (command == 0x0C0A && wellFormed && (found == chats_.end() || !found->member(self))) {
        session->send(0x8C0A, deploymentResult(opaque, 0));
        return;
    }
    if (!wellFormed || found == chats_.end() || !found->member(self)) {
        // A device hears of a chat it has just left, and asks for it or its
        // picture: the real server tells it the chat is not its own, which
        // is no refusal.
        const bool notOwn = (command == 0x0B1B || command == 0x0B0D) && wellFormed;
        // A mute is kept for members only: the others are refused it as
        // lacking the right.
        const bool muteRefused = command == 0x0B17 && wellFormed;
        // Nor can a deletion for all of a group that is gone or not the
        // user's ever pass: the server says which (0x40000002:27).
        const bool deletionRefused = command == 0x0861 && wellFormed;
        if (!notOwn) {
            refuse(session, command, wellFormed ? QStringLiteral("chat %1 is not the user's").arg(chatId)
                                                : QStringLiteral("malformed"),
                   opaque,
                   command != 0x0B1B && command != 0x0B0D && command != 0x0B15 && !muteRefused && !deletionRefused);
        }
        if (muteRefused)
            session->send(0x8B17, deploymentResult(opaque, ResultNotAdministrator));
        if (deletionRefused)
            session->send(0x8861, deploymentResult(opaque, ResultNoSuchGroup));
        if (command == 0x0B0D && notOwn)
            session->sendEnvelope(0x8B0D, opaque,
                                  FrontPeerMessageBytes().i64(qint64(ResultNoSuchGroup)).i64(chatId).bytes(QByteArray()).data());
        if (command == 0x0B15)
            session->send(0x8B15, FrontPeerMessageBytes().i64(qint64(opaque)).i64(chatId).i64(qint64(ResultRefused)).data());
        if (command == 0x0B1B)
            session->send(0x8B1B, FrontPeerMessageBytes()
                                      .i64(qint64(opaque))
                                      .i64(qint64(notOwn ? ResultNoSuchGroup : ResultRefused))
                                      .i64(chatId)
                                      .raw(FrontPeerChatBytes::groupChatV4({}, {}, {}, 0, 0, 0))
                                      .data());
        return;
    }
    Chat& chat = found.value();
    // A one-to-one chat is deleted for the user alone: the other party keeps
    // it, and it comes back to the user with the next message, without what
    // went before.
    if (command == 0x0861 && !chat.group) {
        deleteForUser(session, command, chat, self, opaque);
        return;
    }
    if (command == 0x0856) {
        chat.lastRead.insert(self, lastRead);
        session->send(0x8856, deploymentResult(opaque, 0));
        const QByteArray body = FrontPeerMessageBytes().i64(chat.id).bytes(self).i64(lastRead).data();
        notifyMembers(chat, self, 0x085C, body);
        notifyReadersOtherDevices(session, self, body);
        return;
    }
    if (command == 0x0B0D) {
        session->sendEnvelope(0x8B0D, opaque, FrontPeerMessageBytes().i64(0).i64(chat.id).bytes(chat.image).data());
        return;
    }
    if (command == 0x0B1B) {
        QList<FrontPeerChatBytes::Member> members;
        for (const Member& m : qAsConst(chat.members))
            members.append({m.loginHash, m.flags(), m.description});
        FrontPeerMessageBytes body;
        body.i64(qint64(opaque)).i64(0).i64(chat.id).bytes(chat.name).bytes(chat.smallImage).raw(FrontPeerChatBytes::memberList(members));
        deploymentDateTime(body, chat.createdMs).i64(chat.properties);
        session->send(0x8B1B, body.data());
        return;
    }
    if (command == 0x0B15) {
        acceptInvitation(session, chat, self, opaque);
        return;
    }
    if (command == 0x0C0A) {
        deleteForUser(session, command, chat, self, opaque);
        return;
    }
    // The mute is the member's own: its other devices are told, and the
    // chat's member list carries it from then on.
    if (command == 0x0B17) {
        Member* member = chat.memberOf(self);
        const bool changed = member->muted != (set != 0);
        member->muted = set != 0;
        session->send(0x8B17, deploymentResult(opaque, 0));
        if (changed) {
            postNotice(Chat(), {self}, self, "com.zorvek.service.groupchat.mutechanged",
                       deploymentNoticePayload(chat.id, member->muted), session);
        }
        return;
    }
    const bool administrator = chat.member(self)->administrator;
    quint64 result = 0;
    bool changed = false;
    // A closed chat is still deleted for all by its administrators.
    if (!chat.group || (chat.closed && command != 0x0861))
        result = ResultRefused;
    else if (command == 0x0B07) {
        changed = chat.removeMember(self);
    } else if (!administrator) {
        result = ResultNotAdministrator;
    } else if (command == 0x0B04 || command == 0x0861) {
        chat.closed = true;
        changed = true;
    } else if (command == 0x0B10) {
        // The client checks the name's length before it asks; an empty one
        // would leave the group nameless for every member.
        result = name.isEmpty() ? ResultRefused : 0;
        changed = !name.isEmpty();
        if (changed)
            chat.name = name;
    } else if (!accounts_.find(user)) {
        result = ResultNoSuchUser;
    } else if (command == 0x0B1C) {
        changed = !chat.member(user);
        if (changed)
            chat.members.append(Member{user, false, description, false});
    } else if (command == 0x0B03) {
        changed = chat.removeMember(user);
        if (changed)
            chat.excluded.insert(user);
    } else if (command == 0x0B18) {
        result = setAdministrator(chat, user, set != 0, &changed);
    }
    session->send(quint16(command | 0x8000), deploymentResult(opaque, result));
    if (!changed)
        return;
    if (command == 0x0B1C || command == 0x0B03 || command == 0x0B07)
        postMembershipNotices(chat, command, self, command == 0x0B07 ? self : user, description);
    else
        postChatNotices(chat, command, self, user);
    if (command == 0x0861)
        chats_.remove(chat.id);
}

// The member takes up its invitation; the others hear of it from it. The
// notice carries nothing: its sender and chat say it all.
void LoopbackDeployment::acceptInvitation(FrontPeerSession* session, Chat& chat, const QByteArray& self, quint64 opaque)
{
    bool changed = false;
    for (Member& member : chat.members) {
        if (member.loginHash == self) {
            changed = !member.accepted;
            member.accepted = true;
        }
    }
    session->send(0x8B15, FrontPeerMessageBytes().i64(qint64(opaque)).i64(chat.id).i64(0).data());
    if (!changed)
        return;
    // Every member keeps it, the one who joined too.
    postNotice(chat, receiversOfNotice(chat, {}), self, "com.zorvek.service.groupchat.accepted", QByteArray());
}

// What the servers do with a chat a user deletes for itself is not laid down
// beyond the notice its other devices read: here the user has the chat no
// more (a single chat stays the pair's, and comes back to the user with the
// next message), its history for the user starts after what was posted until
// now, and the other members are not told. The user's other devices read
// the group form's notice in the group, a single chat's (which names the
// other party) where the pair's messages go, chat 0: the acting device must
// never read it, or it would delete the chat again once the other party
// brought it back. A single chat deleted again with nothing posted in it
// since (a request sent again after a lost answer) changes nothing.
void LoopbackDeployment::deleteForUser(FrontPeerSession* session, quint16 command, Chat& chat, const QByteArray& self,
                                       quint64 opaque)
{
    session->send(quint16(command | 0x8000), deploymentResult(opaque, 0));
    if (!chat.group) {
        const auto deleted = chat.deletedUpTo.constFind(self);
        if (deleted != chat.deletedUpTo.constEnd() && lastMessageOf(chat) <= deleted.value())
            return;
    }
    chat.deletedUpTo.insert(self, service_->lastMessageId());
    if (!chat.group) {
        postNotice(Chat(), {self}, self, "com.zorvek.service.chat.signlechatmessagesdeleted.v1",
                   FrontPeerMessageBytes().bytes(chat.membersBut(self).value(0, self)).data(), session);
    } else if (command == 0x0C0A) {
        postNotice(chat, {self}, self, "com.zorvek.service.groupchat.deleted",
                   FrontPeerMessageBytes().i64(chat.id).data(), session);
    }
    if (chat.group) {
        chat.removeMember(self);
        chat.excluded.remove(self);
    }
}

quint64 LoopbackDeployment::setAdministrator(Chat& chat, const QByteArray& user, bool set, bool* changed)
{
    for (Member& member : chat.members) {
        if (member.loginHash != user)
            continue;
        *changed = member.administrator != set;
        member.administrator = set;
        return 0;
    }
    // Only a member is made or unmade an administrator.
    return ResultRefused;
}

void LoopbackDeployment::updateMembers(FrontPeerSession* session, const QByteArray& self, quint64 opaque,
                                       FrontPeerCursor& cursor)
{
    const qint64 chatId = qint64(cursor.u64());
    QList<Member> added;
    const quint32 addCount = cursor.u32();
    for (quint32 i = 0; i < addCount && cursor.ok(); ++i) {
        Member member;
        member.loginHash = cursor.bytes();
        member.description = cursor.bytes();
        member.accepted = false;
        added.append(member);
    }
    QList<QByteArray> removed;
    const quint32 removeCount = cursor.u32();
    for (quint32 i = 0; i < removeCount && cursor.ok(); ++i)
        removed.append(cursor.bytes());
    const auto answer = [&](quint64 result) {
        session->send(0x8B05, FrontPeerMessageBytes().i64(qint64(opaque)).i64(0).i64(qint64(result)).data());
    };
    if (!cursor.atEnd()) {
        refuse(session, 0x0B05, QStringLiteral("malformed"), opaque, false);
        answer(ResultRefused);
        return;
    }
    const auto found = chats_.find(chatId);
    if (found == chats_.end() || !found->group || found->closed || !found->member(self)
        || !found->member(self)->administrator) {
        refuse(session, 0x0B05, QStringLiteral("chat %1 is not the user's to change").arg(chatId), opaque, false);
        const bool member = found != chats_.end() && found->group && !found->closed && found->member(self);
        answer(member ? ResultNotAdministrator : ResultRefused);
        return;
    }
    // All or nothing: one unknown user fails the whole request.
    for (const Member& member : qAsConst(added)) {
        if (!accounts_.find(member.loginHash)) {
            answer(ResultNoSuchUser);
            return;
        }
    }
    Chat& chat = found.value();
    answer(0);
    for (const Member& member : qAsConst(added)) {
        if (chat.member(member.loginHash))
            continue;
        chat.members.append(member);
        postMembershipNotices(chat, 0x0B1C, self, member.loginHash, member.description);
    }
    for (const QByteArray& user : qAsConst(removed)) {
        if (user != self && chat.removeMember(user)) {
            chat.excluded.insert(user);
            postMembershipNotices(chat, 0x0B03, self, user, QByteArray());
        }
    }
}

void LoopbackDeployment::postMembershipNotices(const Chat& chat, quint16 command, const QByteArray& initiator,
                                               const QByteArray& user, const QByteArray& description)
{
    // The initiator's devices keep the notice as the other members do; the
    // user it is about hears of it in a notice of its own.
    const QList<QByteArray> others = receiversOfNotice(chat, user);
    if (command == 0x0B07) {
        // The device is not told apart: no member but the leaver reads it.
        postNotice(chat, others, initiator, "com.zorvek.service.groupchat.userexit.v2",
                   FrontPeerMessageBytes().bytes(user).i64(chat.id).i64(0).data());
        return;
    }
    if (command == 0x0B03) {
        postNotice(chat, others, initiator, "com.zorvek.service.groupchat.userexcluded.v2",
                   FrontPeerMessageBytes().bytes(initiator).i64(chat.id).bytes(user).data());
        postNotice(chat, {user}, initiator, "com.zorvek.service.groupchat.youareexcluded.v2",
                   FrontPeerMessageBytes().bytes(initiator).i64(chat.id).data());
        return;
    }
    postNotice(chat, others, initiator, "com.zorvek.service.groupchat.useradded.v2",
               FrontPeerMessageBytes().bytes(initiator).i64(chat.id).bytes(user).bytes(description).data());
    // The member added learns the whole chat from its notice; the first
    // field names who added it.
    FrontPeerMessageBytes added = chatNoticeBytes(chat, initiator);
    added.i64(0)  // unused
        .i64(0)  // first message id
        .bytes(QByteArray())  // first service message
        .boolean(false);  // temporary
    postNotice(chat, {user}, initiator, "com.zorvek.service.groupchat.youareadded.v3", added.data());
}

FrontPeerMessageBytes LoopbackDeployment::chatNoticeBytes(const Chat& chat, const QByteArray& initiator)
{
    FrontPeerMessageBytes bytes;
    bytes.bytes(initiator).i64(chat.id).text(QString::fromUtf8(chat.name)).bytes(chat.smallImage).i32(chat.members.size());
    for (const Member& member : chat.members)
        bytes.bytes(member.loginHash).i8(qint8(member.flags())).bytes(member.description);
    bytes.i64(chat.properties)
        .bytes(QByteArray())  // parent address
        .bytes(QByteArray());  // referrer
    return bytes;
}

void LoopbackDeployment::postChatNotices(const Chat& chat, quint16 command, const QByteArray& initiator,
                                         const QByteArray& user)
{
    FrontPeerMessageBytes payload;
    QByteArray type;
    if (command == 0x0B10) {
        type = "com.zorvek.service.groupchat.namechanged.v2";
        payload.bytes(initiator).i64(chat.id).bytes(chat.name);
    } else if (command == 0x0B0B) {
        // The small avatar, which the members' chat lists show; each fetches
        // the big one when it needs it.
        type = "com.zorvek.service.groupchat.avatarchanged.v2";
        payload.bytes(initiator).i64(chat.id).bytes(chat.smallImage);
    } else if (command == 0x0B18) {
        const Member* changed = chat.member(user);
        if (!changed)
            return;
        if (!changed->administrator) {
            type = "com.zorvek.service.groupchat.admin.unassigned";
            payload.bytes(user).i64(chat.id);
        } else {
            // The members who are no administrators, with their flags, for a
            // chat whose members only its administrators see in full.
            type = "com.zorvek.service.groupchat.admin.assigned";
            QList<const Member*> users;
            for (const Member& member : chat.members) {
                if (!member.administrator)
                    users.append(&member);
            }
            payload.bytes(user).i64(chat.id).i32(users.size());
            for (const Member* member : qAsConst(users))
                payload.bytes(member->loginHash).i8(qint8(member->flags()));
        }
    } else if (command == 0x0B04) {
        type = "com.zorvek.service.groupchat.closed.v2";
        payload.bytes(initiator).i64(chat.id);
    } else if (command == 0x0861) {
        // What the byte array after the chat names is not known; the
        // client reads past it.
        type = "com.zorvek.service.groupchat.deletedbyadmin";
        payload.i64(chat.id).bytes(QByteArray());
    } else {
        return;
    }
    // A chat deleted for all is gone from the initiator's devices already.
    postNotice(chat, command == 0x0861 ? chat.membersBut(initiator) : receiversOfNotice(chat, {}), initiator, type,
               payload.data());
}

QList<QByteArray> LoopbackDeployment::receiversOfNotice(const Chat& chat, const QByteArray& except)
{
    QList<QByteArray> receivers;
    for (const Member& member : chat.members) {
        if (member.loginHash != except)
            receivers.append(member.loginHash);
    }
    return receivers;
}

void LoopbackDeployment::updateAvatar(FrontPeerSession* session, const QByteArray& self, quint64 opaque,
                                      const QByteArray& payload)
{
    FrontPeerCursor cursor(payload);
    const qint64 chatId = qint64(cursor.u64());
    const QByteArray big = cursor.bytes();
    const QByteArray small = cursor.bytes();
    if (!cursor.atEnd()) {
        refuse(session, 0x0B0B, QStringLiteral("malformed"), opaque, true);
        return;
    }
    const auto found = chats_.find(chatId);
    if (found == chats_.end() || !found->member(self)) {
        refuse(session, 0x0B0B, QStringLiteral("chat %1 is not the user's").arg(chatId), opaque, true);
        return;
    }
    Chat& chat = found.value();
    quint64 result = 0;
    if (!chat.group || chat.closed)
        result = ResultRefused;
    else if (!chat.member(self)->administrator)
        result = ResultNotAdministrator;
    session->send(0x8B0B, deploymentResult(opaque, result));
    if (result != 0)
        return;
    chat.image = big;
    chat.smallImage = small;
    postChatNotices(chat, 0x0B0B, self, QByteArray());
}

void LoopbackDeployment::postNotice(const Chat& chat, const QList<QByteArray>& receivers, const QByteArray& initiator,
                                    const QByteArray& type, const QByteArray& payload, FrontPeerSession* fromSession)
{
    const quint64 serial = nextNotice_++;
    // Sender ids of a range of their own, apart from the ids the clients give
    // their messages.
    const qint64 senderMessageId = qint64(0x7E00000000000000ull + serial);
    // After the chat's last change, so that a sign-in since then hears of it.
    lastNoticeMs_ = std::max({QDateTime::currentMSecsSinceEpoch(), lastNoticeMs_ + 1, chat.changedMs + 1});
    // Service attributes: the presence mask, then in bit order the type (1),
    // the sender (2), the payload (4), the chat (7) and the sender's id (8).
    constexpr qint16 kNoticeMask = (1 << 1) | (1 << 2) | (1 << 4) | (1 << 7) | (1 << 8);
    const QByteArray attributes = FrontPeerMessageBytes()
                                      .i16(kNoticeMask)
                                      .bytes(type)
                                      .bytes(initiator)
                                      .bytes(payload)
                                      .i64(chat.id)
                                      .i64(senderMessageId)
                                      .data();
    Announcement notice;
    notice.senderMessageId = senderMessageId;
    notice.createdMs = lastNoticeMs_;
    notice.sender = initiator;
    notice.serialized = attributes;
    notice.secret = false;
    notice.toSender = !fromSession && receivers.contains(initiator);
    // To the initiator's other devices: none of the acting device's sessions
    // hears of it, whichever one the request came on.
    notice.toSendersOtherDevices = fromSession != nullptr;
    notice.fromDevice = fromSession ? sessions_.value(fromSession).deviceHash : 0;
    // Kept by the service too, for a device it does not reach to fetch.
    LoopbackMessageService::StoredServiceMessage stored;
    stored.chatId = chat.id;
    stored.senderMessageId = senderMessageId;
    stored.senderId = initiator.toHex();
    stored.message = attributes;
    stored.created = lastNoticeMs_;
    for (const QByteArray& receiver : receivers)
        stored.receivers.append(receiver.toHex());
    // Its message id follows the chat's messages before it, as the texts'
    // do: a member's read pointer at a notice covers those before it only.
    stored = service_->storeServiceMessage(stored);
    notice.messageId = stored.textMessageId;
    notice.serviceMessageId = stored.idText();
    // The acting device has it already: it never fetches it.
    if (fromSession)
        serviceMessagesReached_[{initiator, notice.fromDevice}].insert(notice.serviceMessageId);
    qCDebug(lcLoopbackDeployment).noquote() << "notice" << type << "of chat" << chat.id << "from"
                                            << deploymentHex(initiator.left(4)) << "to" << receivers.size();
    announce(chat.id, receivers, notice);
}

void LoopbackDeployment::notifyMembers(const Chat& chat, const QByteArray& except, quint16 command,
                                       const QByteArray& body)
{
    for (const Member& member : chat.members) {
        if (member.loginHash == except)
            continue;
        for (FrontPeerSession* session : onlineSessions(member.loginHash))
            session->send(command, body);
    }
}

void LoopbackDeployment::announce(qint64 chatId, const QList<QByteArray>& receivers,
                                  const LoopbackDeployment::Announcement& message)
{
    const auto changed = chats_.find(chatId);
    if (changed != chats_.end())
        changed->changedMs = std::max(changed->changedMs, message.createdMs);
    FrontPeerMessageBytes body;
    body.i64(chatId).i64(message.messageId);
    deploymentDateTime(body, message.createdMs)
        .bytes(message.serialized)
        .bytes(message.sender)
        // The 64-bit field after the sender: the sender's id of the message,
        // which the receivers key it by (with the sender).
        .i64(message.senderMessageId)
        .boolean(message.secret)
        .bytes(message.serviceMessageId)
        .bytes(message.files.isEmpty() ? FrontPeerMessageBytes::nullOptional()
                                       : FrontPeerMessageBytes::optionalFileList(message.files));
    for (const QByteArray& receiver : receivers) {
        const bool own = receiver == message.sender;
        if (own && !message.toSendersOtherDevices && !message.toSender)
            continue;
        QList<FrontPeerSession*> sessions = onlineSessions(receiver);
        if (own && message.toSendersOtherDevices) {
            // The sender's devices online now, but the one it came from; one
            // that is off reads a message from the chat's history, and a
            // chat's notice from the chat's unread service messages listed
            // at its sign-in. Chat 0's are never fetched: those are kept for
            // each such device, and none for the account (the posting device
            // would hear of it again).
            sessions.erase(std::remove_if(sessions.begin(), sessions.end(),
                                          [&](FrontPeerSession* session) {
                                              return sessions_.value(session).deviceHash == message.fromDevice;
                                          }),
                           sessions.end());
            if (!message.serviceMessageId.isEmpty() && chatId == 0) {
                QSet<qint64> online;
                for (FrontPeerSession* session : qAsConst(sessions))
                    online.insert(sessions_.value(session).deviceHash);
                const LoopbackAccountDirectory::Account* account = accounts_.find(receiver);
                for (const LoopbackAccountDirectory::Account::Device& device :
                     account ? account->devices : QList<LoopbackAccountDirectory::Account::Device>()) {
                    if (device.hash != message.fromDevice && !online.contains(device.hash))
                        waitingForDevice_[{receiver, device.hash}].append(
                            {body.data(), message.serviceMessageId, nextWaiting_++});
                }
            }
            if (sessions.isEmpty())
                continue;
        }
        deliveries_.append({receiver, chatId, message.messageId});
        // An account away hears of it when it is back, in the order sent.
        if (sessions.isEmpty()) {
            waiting_[receiver].append({body.data(), message.serviceMessageId, nextWaiting_++});
            if (message.serviceMessageId.isEmpty())
                waitingMessages_[receiver].insert(message.messageId);
        }
        for (FrontPeerSession* session : sessions) {
            if (!message.serviceMessageId.isEmpty())
                serviceMessagesReached_[{receiver, sessions_.value(session).deviceHash}].insert(message.serviceMessageId);
            session->sendNotification(0x085B, 0x0860, body.data());
        }
    }
}

QList<QByteArray> LoopbackDeployment::receiversOf(qint64 chatId, const QByteArray& publicHeader) const
{
    QList<QByteArray> receivers;
    if (chatId != 0) {
        if (const Chat* found = chat(chatId)) {
            for (const Member& member : found->members)
                receivers.append(member.loginHash);
        }
        return receivers;
    }
    // The count word (bit 15: wrapped entries follow), then 20 bytes of key
    // identifier per addressed certificate.
    FrontPeerCursor cursor(publicHeader);
    const int count = cursor.u16() & 0x7FFF;
    for (int i = 0; i < count && cursor.ok(); ++i) {
        QByteArray keyId;
        for (int b = 0; b < 20; ++b)
            keyId.append(char(cursor.u8()));
        if (!cursor.ok())
            break;
        for (const QByteArray& loginHash : accounts_.loginHashes()) {
            const LoopbackAccountDirectory::Account* account = accounts_.find(loginHash);
            for (const QByteArray& pem : account->loginCertificates + account->encryptionCertificates) {
                auto known = subjectKeyIds_.constFind(pem);
                if (known == subjectKeyIds_.constEnd())
                    known = subjectKeyIds_.insert(pem, TestCertificateAuthority::subjectKeyId(pem));
                if (known.value() == keyId && !receivers.contains(loginHash))
                    receivers.append(loginHash);
            }
        }
    }
    return receivers;
}

bool LoopbackDeployment::keptInHistory(const QByteArray& reader, const LoopbackMessageService::StoredMessage& message) const
{
    const auto deletedBefore = [&](const Chat& chat) {
        const auto deleted = chat.deletedUpTo.constFind(reader);
        return deleted != chat.deletedUpTo.constEnd() && message.messageId <= deleted.value();
    };
    if (message.chatId != 0) {
        const Chat* found = chat(message.chatId);
        return !found || !deletedBefore(*found);
    }
    // A one-to-one message is posted to chat 0: it belongs to the reader's
    // single chat with another of its parties. The parties are read only
    // when the reader deleted such a chat after the message.
    QList<QByteArray> parties;
    for (const Chat& chat : chats_) {
        if (chat.group || !deletedBefore(chat))
            continue;
        if (parties.isEmpty())
            parties = partiesOf(message);
        if (chat.isBetween(parties))
            return false;
    }
    return true;
}

// A single chat's history is what its two wrote each other, posted one-to-one
// to chat 0; a chat asked for by its id is read by its members only.
bool LoopbackDeployment::inHistoryOf(const QByteArray& reader, qint64 chatId,
                                     const LoopbackMessageService::StoredMessage& message) const
{
    if (message.chatId == chatId)
        return true;
    const Chat* single = message.chatId == 0 ? chat(chatId) : nullptr;
    if (!single || single->group || !single->member(reader))
        return false;
    return single->isBetween(partiesOf(message));
}

qint64 LoopbackDeployment::lastMessageOf(const Chat& chat) const
{
    const QList<LoopbackMessageService::StoredMessage> messages = service_->storedMessages();
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->chatId != 0)
            continue;
        if (chat.isBetween(partiesOf(*it)))
            return it->messageId;
    }
    return 0;
}

QList<QByteArray> LoopbackDeployment::partiesOf(const LoopbackMessageService::StoredMessage& message) const
{
    QList<QByteArray> parties = receiversOfPost(message);
    const QByteArray sender = QByteArray::fromHex(message.senderId);
    if (!parties.contains(sender))
        parties.append(sender);
    return parties;
}

QList<QByteArray> LoopbackDeployment::receiversOfPost(const LoopbackMessageService::StoredMessage& message) const
{
    if (message.chatId != 0 || message.encrypted)
        return receiversOf(message.chatId, message.publicHeader);
    QList<QByteArray> receivers{QByteArray::fromHex(message.senderId)};
    for (const QByteArray& receiver : LoopbackMessageService::serviceAttributeReceivers(message.encryptedData)) {
        if (!receivers.contains(receiver) && accounts_.find(receiver))
            receivers.append(receiver);
    }
    return receivers;
}

LoopbackDeployment::Announcement LoopbackDeployment::announcementOf(qint64 messageId, qint64 senderMessageId,
                                                                   qint64 createdMs, const QByteArray& senderId,
                                                                   const QByteArray& serialized, bool secret)
{
    Announcement announcement;
    announcement.messageId = messageId;
    announcement.senderMessageId = senderMessageId;
    announcement.createdMs = createdMs;
    announcement.sender = QByteArray::fromHex(senderId);
    announcement.serialized = serialized;
    announcement.secret = secret;
    return announcement;
}

void LoopbackDeployment::onMessagePosted(int index)
{
    const LoopbackMessageService::StoredMessage message = service_->storedMessages().value(index);
    Announcement announcement = announcementOf(message.messageId, message.senderMessageId, message.created,
                                               message.senderId, message.encryptedData, message.encrypted);
    for (const LoopbackMessageService::StoredMessage::File& file : message.files)
        announcement.files.append({file.fileId, file.url, file.size});
    qint64 device = 0;
    announcement.toSendersOtherDevices = accounts_.findByToken(message.senderToken, &device) && device != 0;
    announcement.fromDevice = device;
    const QList<QByteArray> receivers = receiversOfPost(message);
    if (message.chatId == 0 && receivers.size() < 2) {
        qCWarning(lcLoopbackDeployment).noquote()
            << "message" << message.messageId << "addresses no other user";
        refusals_ << QStringLiteral("message %1 addresses no other user").arg(message.messageId);
    }
    announce(message.chatId, receivers, announcement);
}

void LoopbackDeployment::onServiceMessagePosted(int index)
{
    const LoopbackMessageService::StoredServiceMessage message = service_->storedServiceMessages().value(index);
    Announcement announcement = announcementOf(message.textMessageId, message.senderMessageId, message.created,
                                               message.senderId, message.message, message.encrypted);
    announcement.serviceMessageId = message.idText();
    // Posted by a device: the account's other devices online hear of it as
    // they do of its texts (an edit made there, a mute), that one does not.
    qint64 device = 0;
    announcement.toSendersOtherDevices = accounts_.findByToken(message.senderToken, &device) && device != 0;
    announcement.fromDevice = device;
    QList<QByteArray> receivers;
    for (const QByteArray& receiver : message.receivers)
        receivers.append(QByteArray::fromHex(receiver));
    announce(message.chatId, message.chatId == 0 ? receivers : receiversOf(message.chatId, QByteArray()), announcement);
}
