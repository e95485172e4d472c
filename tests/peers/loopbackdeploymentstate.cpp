/*
 * Turns a deployment into one versioned stream of bytes and back, and keeps that stream in a file
 * of a directory. serialized() reads the deployment's members directly and writes them in a fixed
 * order through the stream operators below. The stream carries no field names, so restore() has to
 * read the same fields in the same order. save() puts the result of serialized() on disk, and
 * load() hands the file's bytes to restore(). restore() needs a deployment whose logins, issuer
 * and message service exist, since it assigns into them.
 */
#include "peers/loopbackdeploymentstate.h"

#include "peers/loopbackdeployment.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

// "ZDS1": the file's first bytes; a later layout takes another version.
constexpr quint32 kStateMagic = 0x5A445331;
// 2 adds, at the end, where each user's deletion of a one-to-one chat left
// its history; a file of 1 is still read, with none.
constexpr quint32 kStateVersion = 2;
constexpr quint32 kStateVersionWithoutDeletions = 1;

// By chat id: the chat's deletion marks, by the deleting user's login hash.
using DeletionMarks = QMap<qint64, QHash<QByteArray, qint64>>;

using Account = LoopbackAccountDirectory::Account;
using StoredMessage = LoopbackMessageService::StoredMessage;
using StoredServiceMessage = LoopbackMessageService::StoredServiceMessage;

}  // namespace

// These operators stand at global scope, not in the unnamed namespace above: Qt's streaming
// templates for QList and QMap find them by argument-dependent lookup, which searches the types'
// own namespace and does not look into an unnamed one inside it. The two operators of a pair must
// name the same fields in the same order; a field added to one of them shifts what is read after
// it.
static QDataStream& operator<<(QDataStream& out, const Account::Device& device)
{
    return out << device.hash << device.name << device.os << device.address << device.registeredMs;
}

static QDataStream& operator>>(QDataStream& in, Account::Device& device)
{
    return in >> device.hash >> device.name >> device.os >> device.address >> device.registeredMs;
}

static QDataStream& operator<<(QDataStream& out, const Account& account)
{
    return out << account.login << account.loginHash << account.passwordProof << account.token << account.vCard
               << account.avatar << account.contacts << account.blocked << account.loginSerials
               << account.loginCertificates << account.encryptionCertificates << account.twoFactorKey
               << account.devices << account.removedDevices;
}

static QDataStream& operator>>(QDataStream& in, Account& account)
{
    return in >> account.login >> account.loginHash >> account.passwordProof >> account.token >> account.vCard
           >> account.avatar >> account.contacts >> account.blocked >> account.loginSerials
           >> account.loginCertificates >> account.encryptionCertificates >> account.twoFactorKey
           >> account.devices >> account.removedDevices;
}

static QDataStream& operator<<(QDataStream& out, const LoopbackDeployment::Member& member)
{
    return out << member.loginHash << member.administrator << member.description << member.accepted;
}

static QDataStream& operator>>(QDataStream& in, LoopbackDeployment::Member& member)
{
    return in >> member.loginHash >> member.administrator >> member.description >> member.accepted;
}

// deletedUpTo is not part of this record, as it would change the chat layout that a file of
// version 1 has. It travels in a map of its own behind the other fields, and restore() puts it
// back on the chats.
static QDataStream& operator<<(QDataStream& out, const LoopbackDeployment::Chat& chat)
{
    return out << chat.id << chat.group << chat.closed << chat.name << chat.image << chat.smallImage
               << chat.properties << chat.createdMs << chat.changedMs << chat.members << chat.lastRead;
}

static QDataStream& operator>>(QDataStream& in, LoopbackDeployment::Chat& chat)
{
    return in >> chat.id >> chat.group >> chat.closed >> chat.name >> chat.image >> chat.smallImage
           >> chat.properties >> chat.createdMs >> chat.changedMs >> chat.members >> chat.lastRead;
}

static QDataStream& operator<<(QDataStream& out, const LoopbackDeployment::Delivery& delivery)
{
    return out << delivery.receiver << delivery.chatId << delivery.messageId;
}

static QDataStream& operator>>(QDataStream& in, LoopbackDeployment::Delivery& delivery)
{
    return in >> delivery.receiver >> delivery.chatId >> delivery.messageId;
}

static QDataStream& operator<<(QDataStream& out, const StoredMessage::File& file)
{
    return out << file.fileId << file.url << file.size;
}

static QDataStream& operator>>(QDataStream& in, StoredMessage::File& file)
{
    return in >> file.fileId >> file.url >> file.size;
}

static QDataStream& operator<<(QDataStream& out, const StoredMessage& message)
{
    return out << message.chatId << message.messageId << message.senderMessageId << message.encryptedData
               << message.headerHash << message.headerData << message.publicHeader << message.created
               << message.senderId << message.senderToken << message.files << message.changed << message.encrypted;
}

static QDataStream& operator>>(QDataStream& in, StoredMessage& message)
{
    return in >> message.chatId >> message.messageId >> message.senderMessageId >> message.encryptedData
           >> message.headerHash >> message.headerData >> message.publicHeader >> message.created
           >> message.senderId >> message.senderToken >> message.files >> message.changed >> message.encrypted;
}

// senderToken is not written, so a service message read back has none.
static QDataStream& operator<<(QDataStream& out, const StoredServiceMessage& message)
{
    return out << message.chatId << message.t << message.c << message.textMessageId << message.senderMessageId
               << message.senderId << message.message << message.encrypted << message.created << message.receivers;
}

static QDataStream& operator>>(QDataStream& in, StoredServiceMessage& message)
{
    return in >> message.chatId >> message.t >> message.c >> message.textMessageId >> message.senderMessageId
           >> message.senderId >> message.message >> message.encrypted >> message.created >> message.receivers;
}

QString LoopbackDeploymentState::filePath(const QString& dir)
{
    return QDir(dir).filePath(QStringLiteral("deployment.state"));
}

// A deployment without logins or issuer is written with an empty table and zeros in their place,
// so that the fields behind them keep their positions.
QByteArray LoopbackDeploymentState::serialized(const LoopbackDeployment& deployment)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Fixes the encoding of Qt's own types, so that a build with a newer Qt writes and reads the
    // same bytes. restore() must set the same version.
    out.setVersion(QDataStream::Qt_5_15);
    out << kStateMagic << kStateVersion;
    // The accounts go out as a list in the order of order_. restore() rebuilds both the lookup by
    // hash and the order from this one list.
    QList<Account> accounts;
    for (const QByteArray& hash : deployment.accounts_.order_)
        accounts << deployment.accounts_.accounts_.value(hash);
    out << accounts << deployment.chats_ << deployment.nextChatId_ << deployment.nextSerial_ << deployment.deliveries_;
    const FrontLoginResponder* logins = deployment.logins_;
    const FrontCertificateIssuer* issuer = deployment.issuer_;
    const LoopbackMessageService* service = deployment.service_.get();
    out << (logins ? logins->certificates_ : QHash<quint64, QByteArray>());
    // The conditional converts the zero to the counter's type; a plain int 0 would take four bytes
    // where restore() reads eight.
    out << (issuer ? issuer->nextRequestId_ : 0) << (issuer ? issuer->nextLoginSerial_ : 0)
        << (issuer ? issuer->nextEncryptionSerial_ : 0);
    if (service) {
        // The cast fixes the block number at four bytes, the width restore() reads.
        out << service->messages_ << service->serviceMessages_ << service->blocks_ << service->headers_
            << service->nextMessageId_ << qint32(service->nextBlock_) << service->lastCreated_;
    }
    // Chats without a mark are left out; a chat that is missing from the map reads back with an
    // empty deletedUpTo.
    DeletionMarks deletions;
    for (const LoopbackDeployment::Chat& chat : deployment.chats_) {
        if (!chat.deletedUpTo.isEmpty())
            deletions.insert(chat.id, chat.deletedUpTo);
    }
    out << deletions;
    return bytes;
}

// Reads the whole stream into local variables, checks it, and only then assigns to the deployment.
// A new check that can fail belongs before the first assignment, or a refused file would leave a
// half-replaced state.
bool LoopbackDeploymentState::restore(LoopbackDeployment& deployment, const QByteArray& bytes)
{
    // The assignments at the end go through these three pointers, so a deployment lacking one of
    // them is refused before anything is read.
    if (!deployment.logins_ || !deployment.issuer_ || !deployment.service_)
        return false;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_15);
    quint32 magic = 0;
    quint32 version = 0;
    in >> magic >> version;
    // Bytes too short for the header fail here as well: a read past the end leaves 0, which is
    // neither the magic nor a known version.
    if (magic != kStateMagic || (version != kStateVersion && version != kStateVersionWithoutDeletions))
        return false;
    // The chain of reads has no checks in between. A QDataStream keeps its first error, so the one
    // status test after the chain notices a failure at any point of it.
    QList<Account> accounts;
    QMap<qint64, LoopbackDeployment::Chat> chats;
    qint64 nextChatId = 0;
    quint64 nextSerial = 0;
    QList<LoopbackDeployment::Delivery> deliveries;
    QHash<quint64, QByteArray> certificates;
    quint64 nextRequestId = 0;
    quint64 nextLoginSerial = 0;
    quint64 nextEncryptionSerial = 0;
    QList<StoredMessage> messages;
    QList<StoredServiceMessage> serviceMessages;
    QMap<QByteArray, QByteArray> blocks;
    QHash<QByteArray, QByteArray> headers;
    qint64 nextMessageId = 0;
    qint32 nextBlock = 0;
    qint64 lastCreated = 0;
    in >> accounts >> chats >> nextChatId >> nextSerial >> deliveries >> certificates >> nextRequestId >> nextLoginSerial
        >> nextEncryptionSerial >> messages >> serviceMessages >> blocks >> headers >> nextMessageId >> nextBlock
        >> lastCreated;
    DeletionMarks deletions;
    // A file of version 1 ends before this map; reading it there would run past the end and fail
    // the status test below.
    if (version == kStateVersion)
        in >> deletions;
    // A file cut short or written by something else is no state.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return false;
    // A mark for a chat the file does not hold makes the whole state invalid. The marks are set on
    // the local chats, so the deployment is still untouched when this returns false.
    for (auto it = deletions.constBegin(); it != deletions.constEnd(); ++it) {
        const auto chat = chats.find(it.key());
        if (chat == chats.end())
            return false;
        chat->deletedUpTo = it.value();
    }

    // No step from here on returns false. The accounts are cleared first because the loop only
    // adds to them.
    LoopbackAccountDirectory& directory = deployment.accounts_;
    directory.accounts_.clear();
    directory.order_.clear();
    for (const Account& account : qAsConst(accounts)) {
        directory.accounts_.insert(account.loginHash, account);
        directory.order_.append(account.loginHash);
    }
    deployment.chats_ = chats;
    deployment.nextChatId_ = nextChatId;
    deployment.nextSerial_ = nextSerial;
    deployment.deliveries_ = deliveries;
    deployment.logins_->certificates_ = certificates;
    deployment.issuer_->nextRequestId_ = nextRequestId;
    deployment.issuer_->nextLoginSerial_ = nextLoginSerial;
    deployment.issuer_->nextEncryptionSerial_ = nextEncryptionSerial;
    LoopbackMessageService& service = *deployment.service_;
    service.messages_ = messages;
    service.serviceMessages_ = serviceMessages;
    service.blocks_ = blocks;
    service.headers_ = headers;
    service.nextMessageId_ = nextMessageId;
    service.nextBlock_ = nextBlock;
    service.lastCreated_ = lastCreated;
    return true;
}

// mkpath() also succeeds for a directory that exists, and its permissions are narrowed at each
// save. That happens before the file is opened, so the temporary file is created in a directory
// that is already the owner's only.
bool LoopbackDeploymentState::save(const LoopbackDeployment& deployment, const QString& dir)
{
    // The accounts' password proofs and tokens are in it: the owner's only.
    if (!QDir().mkpath(dir) || !QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    // QSaveFile writes to a temporary file and renames it over the target in commit(), so a save
    // that breaks off leaves the previous state readable.
    QSaveFile file(filePath(dir));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = serialized(deployment);
    // A short write skips commit(), and the temporary file is discarded. The permissions come
    // last, as the renamed file is a new one; if just this step fails, the result is false
    // although the new state is in place.
    return file.write(bytes) == bytes.size() && file.commit()
           && QFile::setPermissions(filePath(dir), QFile::ReadOwner | QFile::WriteOwner);
}

// The error pointer must not be null: it is written without a test, though only when the result is
// false.
bool LoopbackDeploymentState::load(LoopbackDeployment& deployment, const QString& dir, QString* error)
{
    QFile file(filePath(dir));
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + file.fileName();
        return false;
    }
    // readAll() reports no failure itself. Bytes cut short by a read error are caught by the
    // checks in restore().
    if (!restore(deployment, file.readAll())) {
        *error = file.fileName() + QStringLiteral(" holds no deployment state this tool reads");
        return false;
    }
    return true;
}
