/*
 * Gives the account task tests a recording connection, an in-memory storage and a test certificate
 * authority, plus a reader that takes a PEM signing request apart with OpenSSL. A task posts its
 * calls to the connection, flush delivers them, and the recorded requests can then be read or
 * turned into certificates to answer with. The connection is initialised before each test and shut
 * down after it.
 */
#pragma once

#include "peers/testcertificateauthority.h"
#include "support/fakelocalaccountstorage.h"
#include "support/recordingfrontendconnection.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

// What a signing request says of itself.
struct AccountRequestFields
{
    // Means that the PEM text was parsed and a public key was found in it. While it is false, the
    // signature, key type, size and curve keep their defaults.
    bool valid = false;
    // True when the request was signed with the private key that belongs to the public key inside
    // it.
    bool signatureValid = false;
    int keyType = 0;  // EVP_PKEY_EC or EVP_PKEY_RSA
    int keyBits = 0;
    QString curve;
    QString commonName;
    QString serialNumber;
    QString description;
};

// OpenSSL returns -1 for an entry that is not there, which becomes a null string. The buffer has
// room for 255 characters and a terminator; longer entries are cut.
inline QString accountRequestNameEntry(X509_NAME* name, int nid)
{
    char text[256] = {};
    const int length = X509_NAME_get_text_by_NID(name, nid, text, sizeof(text));
    return length < 0 ? QString() : QString::fromUtf8(text, length);
}

inline AccountRequestFields readAccountRequest(const QByteArray& pem)
{
    AccountRequestFields fields;
    BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
    X509_REQ* request = PEM_read_bio_X509_REQ(bio, nullptr, nullptr, nullptr);
    // The parsed request does not depend on the buffer, so it can be freed before the result is
    // checked, which covers the failure path too.
    BIO_free(bio);
    if (!request)
        return fields;
    // A borrowed pointer that belongs to the request: it must not be freed here nor used after
    // X509_REQ_free.
    EVP_PKEY* key = X509_REQ_get0_pubkey(request);
    fields.valid = key != nullptr;
    if (key) {
        fields.signatureValid = X509_REQ_verify(request, key) == 1;
        fields.keyType = EVP_PKEY_get_base_id(key);
        fields.keyBits = EVP_PKEY_get_bits(key);
        char group[64] = {};
        size_t groupLength = 0;
        // An RSA key has no group, so the call fails for it and the curve stays empty.
        if (EVP_PKEY_get_group_name(key, group, sizeof(group), &groupLength) == 1)
            fields.curve = QString::fromLatin1(group, int(groupLength));
    }
    // The name also belongs to the request, so its entries are copied into strings before the
    // request is freed.
    X509_NAME* subject = X509_REQ_get_subject_name(request);
    fields.commonName = accountRequestNameEntry(subject, NID_commonName);
    fields.serialNumber = accountRequestNameEntry(subject, NID_serialNumber);
    fields.description = accountRequestNameEntry(subject, NID_description);
    X509_REQ_free(request);
    return fields;
}

// The tasks on the test's thread over a recording connection and an
// in-memory account storage; posted calls reach the connection on flush().
class AccountTaskFixture : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running on a connection that never started.
    void SetUp() override { ASSERT_TRUE(connection_->initialize()); }
    void TearDown() override { connection_->deInitialize(); }

    // Runs what was posted to the connection.
    void flush() { QCoreApplication::sendPostedEvents(); }

    // Flushes as well, so calls that a task posts in reaction to the new state have arrived on
    // return.
    void changeState(FrontendConnectionInterface::ConnectionState state)
    {
        connection_->changeState(state);
        flush();
    }

    // The certificates a server makes for the two requests of a sendCertReq.
    CertMakeResultParams certificatesFor(const RecordingFrontendConnection::Call& certReq, quint64 serial = 0x100)
    {
        CertMakeResultParams params;
        // Argument 1 is the login request and argument 2 the encryption request. With the default
        // serial the login certificate gets 0x100 and the encryption certificate 0x101.
        params.loginCertificates << ca_.issueFromRequest(certReq.arguments.value(1).toByteArray(), serial);
        params.encryptionCertificates << ca_.issueFromRequest(certReq.arguments.value(2).toByteArray(), serial + 1);
        return params;
    }

    static QByteArray sha256(const QByteArray& data)
    {
        return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    }

    // Shared, because the tasks are given the same connection and storage that the test inspects.
    std::shared_ptr<RecordingFrontendConnection> connection_ = std::make_shared<RecordingFrontendConnection>();
    std::shared_ptr<FakeLocalAccountStorage> storage_ = std::make_shared<FakeLocalAccountStorage>();
    TestCertificateAuthority ca_{QStringLiteral("Account Tasks Test CA")};
};
