// The accounts model's password-protected export and import of the login key
// pairs and the chat horizons.

#include "core/models/accountsmodel.h"

#include "core/models/accountkeysexport.h"
#include "core/models/accountsmodellog.h"
#include "core/storages/chatslocalstorageinterface.h"
#include "core/storages/localaccountstorageinterface.h"
#include "core/storages/localsettingsstorage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <utility>

namespace {

// Turns the account's login key pairs and chat horizons into one JSON document, encrypts it under
// a key derived from the password and a fresh salt, and returns salt, IV, MAC and ciphertext as a
// single blob. The import walks the same path back: it derives the key, decrypts, checks the
// document, stores the unknown key pairs in one storage transaction and then replaces the cached
// horizons. Both directions rely on the same blob layout and the same JSON key names, so a change
// on one side needs its match on the other.
constexpr int kAccountsModelExportVersion = 1;
// Every exported document begins so: compact, with its keys sorted.
constexpr char kAccountsModelExportBeginning[] = "{\"horizons\":";

// The plain document: version, login, key pairs and horizons.
QByteArray accountsModelExportDocument(const QString& login, const QList<_KeyPair>& pairs,
                                       const QList<ChatFirstMessagesInfo>& horizons)
{
    QJsonArray keyPairs;
    for (const _KeyPair& pair : pairs) {
        QJsonObject object;
        // The key id is binary and travels as hex; the key and certificate are carried one byte to
        // one Latin-1 character, which the import reverses with toLatin1.
        object.insert(QStringLiteral("subjectKeyId"), QString::fromLatin1(pair.subjectKeyId.toHex()));
        object.insert(QStringLiteral("privateKey"), QString::fromLatin1(pair.privateKey));
        object.insert(QStringLiteral("certificate"), QString::fromLatin1(pair.certificate));
        keyPairs.append(object);
    }
    QJsonArray horizonList;
    for (const ChatFirstMessagesInfo& horizon : horizons) {
        QJsonObject object;
        // Ids go as text because a 64-bit value can lose digits in a JSON number read as a double:
        // 9007199254740993 would come back as 9007199254740992.
        object.insert(QStringLiteral("id"), QString::number(horizon.chatId));
        object.insert(QStringLiteral("first_message_id"), QString::number(horizon.firstMessageId));
        object.insert(QStringLiteral("first_service_message_id"), horizon.firstServiceMessage);
        horizonList.append(object);
    }
    // QJsonObject keeps its keys sorted, whatever the order of insertion. A new key that sorts
    // before "horizons", such as "date", would change the beginning by which the import tells a
    // damaged file from a wrong password.
    QJsonObject document;
    document.insert(QStringLiteral("version"), kAccountsModelExportVersion);
    document.insert(QStringLiteral("login"), login);
    document.insert(QStringLiteral("key_pairs"), keyPairs);
    document.insert(QStringLiteral("horizons"), horizonList);
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

// Bytes 0x0a 0xff give "0a:ff".
QString accountsModelColonHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(':'));
}

}  // namespace

// Returns an empty array when any step fails: a failed random or key derivation leaves macKey
// empty, and a short MAC or empty ciphertext leaves the blob unset. The key material and the plain
// document are wiped on every path.
QByteArray AccountsModel::exportKeyPairsAndChatsHorizons(QString password)
{
    namespace Export = AccountKeysExport;
    const QList<ChatFirstMessagesInfo> horizons =
        chatsStorage_ ? chatsStorage_->getChatsFirstMessages() : QList<ChatFirstMessagesInfo>();
    QByteArray plain = accountsModelExportDocument(account_.credential, account_.loginKeyPairs, horizons);
    const QByteArray salt = Export::randomBytes(Export::kSaltSize);
    const QByteArray iv = Export::randomBytes(Export::kIvSize);
    QByteArray key = salt.isEmpty() || iv.isEmpty() ? QByteArray() : Export::deriveKey(password.toUtf8(), salt);
    // The first 32 bytes of the derived key authenticate and the rest encrypt; the import must
    // split it the same way.
    QByteArray macKey = key.left(32);
    QByteArray aesKey = key.mid(32);
    Export::cleanse(key);
    QByteArray blob;
    if (!macKey.isEmpty()) {
        // The MAC covers the plain document, not the ciphertext, so the import can check it only
        // after decrypting.
        const QByteArray mac = Export::hmacSha256(macKey, plain);
        const QByteArray cipher = Export::encrypt(aesKey, iv, plain);
        if (mac.size() == Export::kMacSize && !cipher.isEmpty())
            blob = salt + iv + mac + cipher;
    }
    if (blob.isEmpty())
        qCWarning(lcAccountsModel).noquote() << objectName() << "exportKeyPairsAndChatsHorizons" << "no export made";
    Export::cleanse(macKey);
    Export::cleanse(aesKey);
    Export::cleanse(plain);
    return blob;
}

CoreApi::KeysImportResult AccountsModel::importKeyPairsAndChatsHorizons(QByteArray importData, QString password)
{
    namespace Export = AccountKeysExport;
    using Result = CoreApi::KeysImportResult;
    // Checked before the slow derivation: the header must be followed by at least one 16-byte AES
    // block.
    if (importData.size() < Export::kHeaderSize + 16)
        return Result::InvalidData;
    QByteArray key = Export::deriveKey(password.toUtf8(), importData.left(Export::kSaltSize));
    if (key.isEmpty())
        return Result::KeyDerivationFailed;
    // Moved, not copied, so that the callee wipes the only buffer; wiping a shared copy would
    // detach it and leave this one intact.
    return importKeyPairsAndChatsHorizonsUnderKey(importData, std::move(key));
}

CoreApi::KeysImportResult AccountsModel::importKeyPairsAndChatsHorizonsUnderKey(const QByteArray& importData,
                                                                               QByteArray key)
{
    namespace Export = AccountKeysExport;
    using Result = CoreApi::KeysImportResult;
    // Repeated here because this form can be called directly, with data and a key that no one has
    // measured yet.
    if (importData.size() < Export::kHeaderSize + 16 || key.size() != Export::kDerivedKeySize) {
        Export::cleanse(key);
        return Result::InvalidData;
    }
    QByteArray macKey = key.left(32);
    QByteArray aesKey = key.mid(32);
    Export::cleanse(key);
    QByteArray plain;
    const QByteArray iv = importData.mid(Export::kSaltSize, Export::kIvSize);
    const QByteArray cipher = importData.mid(Export::kHeaderSize);
    const bool decrypted = Export::decrypt(aesKey, iv, cipher, plain);
    const QByteArray mac = decrypted ? Export::hmacSha256(macKey, plain) : QByteArray();
    const QJsonDocument document = decrypted ? QJsonDocument::fromJson(plain) : QJsonDocument();
    // The MAC and the parsed document have both been taken from the plain bytes by now.
    Export::cleanse(plain);
    // Decryption that succeeds but yields no JSON, or only an empty object, counts as unreadable
    // too.
    const bool unreadable = document.isEmpty() || document.isNull();
    // Under the right password the first block still reads as the document's
    // own beginning when a later part of the file was cut or altered: that is
    // a damaged file, and a person told "wrong password" would only retype it.
    QByteArray firstBlock = unreadable ? Export::decryptFirstBlock(aesKey, iv, cipher) : QByteArray();
    // The expected beginning is 12 bytes long and so fits in the first 16-byte block. For a
    // readable document the block is empty and this is false.
    const bool damaged = firstBlock.startsWith(kAccountsModelExportBeginning);
    Export::cleanse(firstBlock);
    Export::cleanse(macKey);
    Export::cleanse(aesKey);
    if (unreadable)
        return damaged ? Result::InvalidData : Result::CannotDecrypt;
    const QJsonObject object = document.object();
    if (!object.contains(QStringLiteral("version")))
        return Result::InvalidData;
    // Nothing of the document is read before it is known to be the one exported.
    if (!Export::macsEqual(mac, importData.mid(Export::kSaltSize + Export::kIvSize, Export::kMacSize)))
        return Result::InvalidData;
    if (object.value(QStringLiteral("version")).toInt(0) > kAccountsModelExportVersion)
        return Result::UnsupportedVersion;
    // Pairs are accepted only for the login they were exported from, compared exactly, case
    // included.
    if (object.value(QStringLiteral("login")).toString() != account_.credential)
        return Result::LoginMismatch;
    // A missing or mistyped list reads as an empty array, so it is refused like an empty one.
    const QJsonArray keyPairs = object.value(QStringLiteral("key_pairs")).toArray();
    // A device without chats exports no horizons; the list itself must be there.
    if (keyPairs.isEmpty() || !object.value(QStringLiteral("horizons")).isArray())
        return Result::InvalidData;
    const QJsonArray horizonList = object.value(QStringLiteral("horizons")).toArray();

    // Every return above leaves the storage untouched; from here to the commit, a failing path has
    // to roll back.
    accountStorage_->transaction();
    QList<_KeyPair> imported;
    for (const QJsonValue& value : keyPairs) {
        const QJsonObject pairObject = value.toObject();
        _KeyPair pair;
        pair.reqId = -1;
        // The document carries no state, so each imported pair enters the account as expired.
        pair.state = CoreApi::CertificateState::Expired;
        pair.subjectKeyId = QByteArray::fromHex(pairObject.value(QStringLiteral("subjectKeyId")).toString().toLatin1());
        pair.privateKey = pairObject.value(QStringLiteral("privateKey")).toString().toLatin1();
        pair.certificate = pairObject.value(QStringLiteral("certificate")).toString().toLatin1();
        qCDebug(lcAccountsModel).noquote() << objectName() << "importKeyPairsAndChatsHorizons"
                                           << "subjectKeyId:" << accountsModelColonHex(pair.subjectKeyId);
        // With B already in the account, a file listing A, B, A stores A once and skips the rest.
        const auto known = [&pair](const _KeyPair& own) { return own.subjectKeyId == pair.subjectKeyId; };
        if (std::any_of(account_.loginKeyPairs.cbegin(), account_.loginKeyPairs.cend(), known)
            || std::any_of(imported.cbegin(), imported.cend(), known))
            continue;
        if (!accountStorage_->insertImportedAccountKeyAndCertificate(pair.privateKey, pair.certificate)) {
            // All or nothing: the account and the horizons stay as they were.
            qCWarning(lcAccountsModel).noquote() << objectName() << "importKeyPairsAndChatsHorizons"
                                                 << "storing a key pair failed";
            accountStorage_->rollback();
            return Result::KeyDerivationFailed;
        }
        imported.append(pair);
    }
    if (!accountStorage_->commit()) {
        // Pairs the storage does not hold must not be used as the account's.
        qCWarning(lcAccountsModel).noquote() << objectName() << "importKeyPairsAndChatsHorizons"
                                             << "storing the key pairs failed";
        accountStorage_->rollback();
        return Result::KeyDerivationFailed;
    }
    // Inside a batch of the connection the commit above only joined it: the
    // pairs are the account's once that batch is stored.
    accountStorage_->afterCommit([model = QPointer<AccountsModel>(this), imported] {
        // The callback may run after the model is destroyed; the QPointer is null by then.
        if (model)
            model->account_.loginKeyPairs.append(imported);
    });

    // The imported horizons replace the cached ones rather than joining them, so an empty list
    // clears both the cache and the stored value.
    cachedHorizons_.clear();
    for (const QJsonValue& value : horizonList) {
        const QJsonObject horizonObject = value.toObject();
        ChatFirstMessagesInfo horizon;
        // Text that is not a number gives 0.
        horizon.chatId = horizonObject.value(QStringLiteral("id")).toString().toLongLong();
        horizon.firstMessageId = horizonObject.value(QStringLiteral("first_message_id")).toString().toLongLong();
        horizon.firstServiceMessage = horizonObject.value(QStringLiteral("first_service_message_id")).toString();
        cachedHorizons_.append(horizon);
    }
    if (settingsStorage_) {
        settingsStorage_->setValue(QStringLiteral("CachedHorizons"), QStringLiteral("CachedHorizons"),
                                   encodeHorizons(cachedHorizons_));
    }
    // Offline, the horizons stay in the cache, and the import still reports Ok.
    if (online_.online() && !cachedHorizons_.isEmpty())
        sendCachedHorizons();
    return Result::Ok;
}
