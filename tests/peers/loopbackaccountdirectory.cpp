/*
 * Accounts live in a hash keyed by login hash, with order_ keeping the order in which they were
 * added, which the hash does not. Lookups by login hash are direct; those by token or certificate
 * serial walk the accounts. The token made at creation is the base of the account's device tokens,
 * and findByToken undoes what deviceToken builds.
 */
#include "peers/loopbackaccountdirectory.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

QByteArray LoopbackAccountDirectory::loginHashOf(const QString& login)
{
    return QCryptographicHash::hash(login.toLower().toUtf8(), QCryptographicHash::Sha256);
}

QByteArray LoopbackAccountDirectory::passwordProofOf(const QString& password)
{
    return QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256);
}

LoopbackAccountDirectory::Account& LoopbackAccountDirectory::add(const QString& login, const QString& password)
{
    return addWithProof(login, passwordProofOf(password));
}

LoopbackAccountDirectory::Account& LoopbackAccountDirectory::addWithProof(const QString& login,
                                                                          const QByteArray& passwordProof)
{
    const QByteArray hash = loginHashOf(login);
    // An account already there keeps its token, card, contacts and devices; only its password
    // proof is replaced below.
    if (!accounts_.contains(hash)) {
        Account account;
        account.login = login;
        account.loginHash = hash;
        QByteArray token(16, '\0');
        for (char& c : token)
            c = char(QRandomGenerator::global()->bounded(256));
        account.token = "loopback-" + token.toHex();
        accounts_.insert(hash, account);
        order_.append(hash);
    }
    Account& account = accounts_[hash];
    account.passwordProof = passwordProof;
    return account;
}

LoopbackAccountDirectory::Account::Device* LoopbackAccountDirectory::Account::device(qint64 hash)
{
    for (Device& known : devices) {
        if (known.hash == hash)
            return &known;
    }
    return nullptr;
}

LoopbackAccountDirectory::Account* LoopbackAccountDirectory::find(const QByteArray& loginHash)
{
    const auto it = accounts_.find(loginHash);
    return it == accounts_.end() ? nullptr : &it.value();
}

const LoopbackAccountDirectory::Account* LoopbackAccountDirectory::find(const QByteArray& loginHash) const
{
    const auto it = accounts_.constFind(loginHash);
    return it == accounts_.constEnd() ? nullptr : &it.value();
}

QByteArray LoopbackAccountDirectory::deviceToken(const Account& account, qint64 deviceHash)
{
    // The hash is written unsigned and padded to 16 hex digits, so the suffix always has 17
    // characters: device 42 gives "-000000000000002a", and a negative hash fits too.
    return account.token + '-' + QByteArray::number(quint64(deviceHash), 16).rightJustified(16, '0');
}

LoopbackAccountDirectory::Account* LoopbackAccountDirectory::findByToken(const QByteArray& token,
                                                                         qint64* deviceHash)
{
    if (token.isEmpty())
        return nullptr;
    for (Account& account : accounts_) {
        qint64 device = 0;
        bool known = account.token == token;
        // Tried only when the token is not the bare base: the length must be the base plus a dash
        // and 16 digits.
        if (!known && token.size() == account.token.size() + 17 && token.startsWith(account.token)
            && token.at(account.token.size()) == '-') {
            // The conversion also sets known, so a suffix that is not hexadecimal matches no
            // account.
            device = qint64(token.mid(account.token.size() + 1).toULongLong(&known, 16));
        }
        if (known) {
            // Written on a match only; otherwise the caller's value stays as it was.
            if (deviceHash)
                *deviceHash = device;
            return &account;
        }
    }
    return nullptr;
}

LoopbackAccountDirectory::Account* LoopbackAccountDirectory::findByLoginSerial(quint64 serial)
{
    for (Account& account : accounts_) {
        if (account.loginSerials.contains(serial))
            return &account;
    }
    return nullptr;
}
