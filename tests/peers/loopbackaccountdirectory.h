#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// The deployment's in-memory accounts, keyed by login hash (SHA-256 of the
// UTF-8 of the lower-cased login), with what the front server keeps of each:
// the password proof it accepts, the message-service token it hands out, the
// published card and the certificates issued to the account's devices.
class LoopbackAccountDirectory
{
public:
    struct Account
    {
        QString login;
        QByteArray loginHash;
        QByteArray passwordProof;  // SHA-256 of the UTF-8 password
        QByteArray token;          // base of the "x-smapi-token" of the account's sessions
        QByteArray vCard;          // empty until the account publishes one
        QByteArray avatar;
        QList<QByteArray> contacts;  // login hashes, in the order added
        QList<QByteArray> blocked;   // login hashes
        QList<quint64> loginSerials;
        QList<QByteArray> loginCertificates;  // PEM, of the account's devices
        QList<QByteArray> encryptionCertificates;
        // The two-factor key as the account set it (Base32 text); empty
        // while two-factor authentication is off.
        QByteArray twoFactorKey;
        struct Device
        {
            qint64 hash = 0;
            QByteArray name;
            quint8 os = 0;  // the client OS byte of its login
            QByteArray address;
            qint64 registeredMs = 0;
        };
        QList<Device> devices;  // in the order they signed in first
        // Devices removed by another of the account's: their certificate
        // logins are refused until they sign in by password again.
        QList<qint64> removedDevices;

        Device* device(qint64 hash);
    };

    static QByteArray loginHashOf(const QString& login);
    static QByteArray passwordProofOf(const QString& password);

    // Adds an account (or replaces the password of an existing one).
    Account& add(const QString& login, const QString& password);
    // The same with the password proof, as a registration hands it over.
    Account& addWithProof(const QString& login, const QByteArray& passwordProof);

    Account* find(const QByteArray& loginHash);
    const Account* find(const QByteArray& loginHash) const;
    // The "x-smapi-token" handed to a session of the device: the account's
    // base with the device's hash, so that a post names the device it came
    // from, as a real server's session token does.
    static QByteArray deviceToken(const Account& account, qint64 deviceHash);
    // The account of a device's token or of the bare base (device 0).
    Account* findByToken(const QByteArray& token, qint64* deviceHash = nullptr);
    Account* findByLoginSerial(quint64 serial);
    QList<QByteArray> loginHashes() const { return order_; }

private:
    // What a deployment keeps between runs is read and written there.
    friend class LoopbackDeploymentState;

    QHash<QByteArray, Account> accounts_;
    QList<QByteArray> order_;
};
