#include "core/utils/certificateutils.h"

#include "support/logcapture.h"
#include "support/testcertificates.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <climits>

namespace {

using TestCertificates::CertPtr;
using TestCertificates::KeyPtr;

struct RequestDeleterCu { void operator()(X509_REQ* p) const { X509_REQ_free(p); } };
struct TimeDeleterCu { void operator()(ASN1_STRING* p) const { ASN1_STRING_free(p); } };

std::unique_ptr<X509_REQ, RequestDeleterCu> parseRequestCu(const QByteArray& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
    X509_REQ* request = PEM_read_bio_X509_REQ(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return std::unique_ptr<X509_REQ, RequestDeleterCu>(request);
}

// `openssl req -verify -text` on the request; empty when openssl is missing.
QString opensslRequestText(const QByteArray& pem, bool* verified)
{
    *verified = false;
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        return {};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("request.pem"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pem) != pem.size())
        return {};
    file.close();
    QProcess process;
    process.start(openssl, {QStringLiteral("req"), QStringLiteral("-in"), path, QStringLiteral("-verify"),
                            QStringLiteral("-noout"), QStringLiteral("-text"), QStringLiteral("-nameopt"),
                            QStringLiteral("oneline")});
    if (!process.waitForFinished(30000))
        return {};
    const QString output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    *verified = process.exitCode() == 0 && output.contains(QStringLiteral("verify OK"));
    return output;
}

TEST(CertificateUtilsTest, SigningRequestsVerifyAndCarryTheSubjectAndExtensions)
{
    const struct {
        const char* name;
        void (*generate)(quint64, const QString&, QByteArray&, QByteArray&);
        const char* keyText;
    } kinds[] = {
        {"EC", CertificateUtils::generateEcCsr, "ASN1 OID: prime256v1"},
        {"RSA", CertificateUtils::generateRsaCsr, "Public-Key: (2048 bit)"},
    };
    for (const auto& kind : kinds) {
        QByteArray keyPem;
        QByteArray requestPem;
        kind.generate(0x1f, QStringLiteral("Desktop \u00e9dition"), keyPem, requestPem);
        EXPECT_TRUE(keyPem.startsWith("-----BEGIN PRIVATE KEY-----\n")) << kind.name;
        EXPECT_TRUE(requestPem.startsWith("-----BEGIN NEW CERTIFICATE REQUEST-----\n")) << kind.name;

        // The request is signed by the key handed out with it.
        auto request = parseRequestCu(requestPem);
        ASSERT_TRUE(request) << kind.name;
        KeyPtr key = TestCertificates::privateKeyFromPem(keyPem);
        ASSERT_TRUE(key) << kind.name;
        EXPECT_EQ(X509_REQ_verify(request.get(), key.get()), 1) << kind.name;
        EXPECT_EQ(X509_REQ_get_version(request.get()), 0) << kind.name;

        bool verified = false;
        const QString text = opensslRequestText(requestPem, &verified);
        if (text.isEmpty()) {
            ADD_FAILURE() << "openssl command line not available";
            continue;
        }
        EXPECT_TRUE(verified) << kind.name << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Subject: CN = 1, serialNumber = 1f, description = Desktop \\C3\\A9dition")))
            << kind.name << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("X509v3 Basic Constraints: \n                    CA:FALSE")))
            << kind.name << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("X509v3 Key Usage: \n                    Digital Signature\n")))
            << kind.name << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Signature Algorithm: ") + (kind.keyText[0] == 'A' ? "ecdsa-with-SHA256" : "sha256WithRSAEncryption")))
            << kind.name;
        EXPECT_TRUE(text.contains(QLatin1String(kind.keyText))) << kind.name << text.toStdString();
    }
}

TEST(CertificateUtilsTest, EcRequestsUseANamedCurveAndUncompressedPoints)
{
    EVP_PKEY* key = nullptr;
    X509_REQ* request = nullptr;
    ASSERT_EQ(CertificateUtils::makeEcCsr(QStringLiteral("d"), "ffffffffffffffff", 0, &key, &request),
              CertificateUtils::CsrOk);
    // The SubjectPublicKeyInfo of a named P-256 key with an uncompressed
    // point: the curve OID, then 04 and 64 bytes.
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(X509_REQ_get0_pubkey(request), &der);
    const QByteArray info(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    EXPECT_EQ(info.size(), 91);
    EXPECT_TRUE(info.contains(QByteArray::fromHex("06082a8648ce3d030107")));
    EXPECT_EQ(info.mid(26, 1), QByteArray::fromHex("04"));
    EVP_PKEY_free(key);
    X509_REQ_free(request);

    // An unknown curve makes neither key nor request.
    EXPECT_EQ(CertificateUtils::makeEcCsr(QStringLiteral("d"), "1", NID_sha256, &key, &request),
              CertificateUtils::CsrKeyFailed);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(request, nullptr);
    // The generate function writes nothing then; an id with all bits set
    // gives 16 digits.
    QByteArray keyPem = "old";
    QByteArray requestPem = "old";
    CertificateUtils::generateEcCsr(~quint64(0), QStringLiteral("x"), keyPem, requestPem);
    auto parsed = parseRequestCu(requestPem);
    ASSERT_TRUE(parsed);
    char serial[64] = {};
    X509_NAME_get_text_by_NID(X509_REQ_get_subject_name(parsed.get()), NID_serialNumber, serial, sizeof serial);
    EXPECT_STREQ(serial, "ffffffffffffffff");
}

TEST(CertificateUtilsTest, PemHelpers)
{
    EXPECT_EQ(CertificateUtils::ecParametersPem(),
              QByteArray("-----BEGIN EC PARAMETERS-----\nBggqhkjOPQMBBw==\n-----END EC PARAMETERS-----\n"));
    EXPECT_TRUE(CertificateUtils::privateKeyToPem(nullptr).isEmpty());
    EXPECT_TRUE(CertificateUtils::csrToPem(nullptr).isEmpty());

    KeyPtr key = TestCertificates::makeEcKey();
    CertPtr certificate = TestCertificates::makeCertificate(key.get(), {});
    const QByteArray pem = TestCertificates::toPem(certificate.get());

    X509* read = nullptr;
    EXPECT_TRUE(CertificateUtils::readPemCertificate(pem, &read));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(X509_cmp(read, certificate.get()), 0);
    X509_free(read);

    const struct { const char* name; QByteArray text; } rejected[] = {
        {"blank line first", "\n" + pem},
        {"a key, not a certificate", TestCertificates::privateKeyPem(key.get())},
        {"boundary only", "-----BEGIN CERTIFICATE-----\n"},
        {"empty", QByteArray()},
    };
    for (const auto& row : rejected) {
        read = reinterpret_cast<X509*>(0x1);
        EXPECT_FALSE(CertificateUtils::readPemCertificate(row.text, &read)) << row.name;
        EXPECT_EQ(read, nullptr) << row.name;
    }

    CertificateUtils::X509Ptr shared = CertificateUtils::x509FromPem(pem);
    ASSERT_TRUE(shared);
    EXPECT_EQ(X509_cmp(shared.get(), certificate.get()), 0);
    EXPECT_FALSE(CertificateUtils::x509FromPem("not a certificate"));
}

TEST(CertificateUtilsTest, FieldsDevicesAreIdentifiedBy)
{
    KeyPtr key = TestCertificates::makeEcKey();
    TestCertificates::CertificateFields fields;
    fields.commonName = "a1b2c3";
    fields.subjectSerialNumber = "1f";
    // A 20-byte serial keeps its last 8 bytes.
    fields.serialBytes = QByteArray::fromHex("7102030405060708090a0b0c0d0e0f1011121314");
    fields.notAfterSeconds = 3600;
    CertPtr certificate = TestCertificates::makeCertificate(key.get(), fields);

    EXPECT_EQ(CertificateUtils::certificateSerialNumber(certificate.get()), 0x0d0e0f1011121314ull);
    EXPECT_EQ(CertificateUtils::subjectSerialNumber(certificate.get()), 0x1fu);
    EXPECT_EQ(CertificateUtils::subjectCommonName(certificate.get()), QByteArray("a1b2c3"));
    EXPECT_EQ(CertificateUtils::subjectKeyId(certificate.get()).size(), 20);
    const QDateTime notAfter = CertificateUtils::certificateNotAfter(certificate.get());
    EXPECT_EQ(notAfter.timeSpec(), Qt::UTC);
    EXPECT_LE(qAbs(notAfter.secsTo(QDateTime::currentDateTimeUtc().addSecs(3600))), 5);

    TestCertificates::CertificateFields span;
    span.base = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
    span.notBeforeSeconds = -7200;
    span.notAfterSeconds = 3600;
    CertPtr spanning = TestCertificates::makeCertificate(key.get(), span);
    EXPECT_EQ(CertificateUtils::certificateNotBefore(spanning.get()),
              QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(CertificateUtils::certificateNotAfter(spanning.get()),
              QDateTime(QDate(2026, 3, 10), QTime(13, 0), Qt::UTC));

    TestCertificates::CertificateFields bare;
    bare.serial = 0x42;
    bare.subjectKeyId = false;
    CertPtr plain = TestCertificates::makeCertificate(key.get(), bare);
    EXPECT_EQ(CertificateUtils::certificateSerialNumber(plain.get()), 0x42u);
    EXPECT_EQ(CertificateUtils::subjectSerialNumber(plain.get()), 0u);
    EXPECT_TRUE(CertificateUtils::subjectKeyId(plain.get()).isEmpty());

    TestCertificates::CertificateFields notHex;
    notHex.subjectSerialNumber = "xyz";
    EXPECT_EQ(CertificateUtils::subjectSerialNumber(TestCertificates::makeCertificate(key.get(), notHex).get()), 0u);

    EXPECT_EQ(CertificateUtils::certificateSerialNumber(nullptr), 0u);
    EXPECT_EQ(CertificateUtils::subjectSerialNumber(nullptr), 0u);
    EXPECT_TRUE(CertificateUtils::subjectCommonName(nullptr).isEmpty());
    EXPECT_TRUE(CertificateUtils::subjectKeyId(nullptr).isEmpty());
    EXPECT_FALSE(CertificateUtils::certificateNotBefore(nullptr).isValid());
    EXPECT_FALSE(CertificateUtils::certificateNotAfter(nullptr).isValid());
}

QDateTime asn1TimeCu(int type, const char* text)
{
    std::unique_ptr<ASN1_STRING, TimeDeleterCu> time(ASN1_STRING_type_new(type));
    ASN1_STRING_set(time.get(), text, -1);
    return CertificateUtils::asn1TimeToDateTime(time.get());
}

TEST(CertificateUtilsTest, Asn1TimesReadAsUtc)
{
    const QDateTime noon(QDate(2020, 1, 1), QTime(12, 0), Qt::UTC);
    const struct { int type; const char* text; QDateTime expected; } rows[] = {
        {V_ASN1_UTCTIME, "200101120000Z", noon},
        {V_ASN1_UTCTIME, "2001011200Z", noon},
        {V_ASN1_UTCTIME, "200101120000+0100", noon.addSecs(-3600)},
        {V_ASN1_UTCTIME, "200101120000-0100", noon.addSecs(3600)},
        {V_ASN1_UTCTIME, "2001011200+0130", noon.addSecs(-5400)},
        {V_ASN1_UTCTIME, "200101120000.5Z", noon},
        {V_ASN1_UTCTIME, "490101000000Z", QDateTime(QDate(2049, 1, 1), QTime(0, 0), Qt::UTC)},
        {V_ASN1_UTCTIME, "500101000000Z", QDateTime(QDate(1950, 1, 1), QTime(0, 0), Qt::UTC)},
        {V_ASN1_UTCTIME, "200101120000X", QDateTime()},
        {V_ASN1_UTCTIME, "2001011200", QDateTime()},
        {V_ASN1_UTCTIME, "20010112000000000Z", QDateTime()},
        {V_ASN1_UTCTIME, "201301120000Z", QDateTime()},
        {V_ASN1_GENERALIZEDTIME, "20200101120000Z", noon},
        {V_ASN1_GENERALIZEDTIME, "20200101120000.123+0500", noon},
        {V_ASN1_GENERALIZEDTIME, "20200101120000", QDateTime()},
        {V_ASN1_GENERALIZEDTIME, "2020010112000", QDateTime()},
    };
    for (const auto& row : rows) {
        const QDateTime read = asn1TimeCu(row.type, row.text);
        EXPECT_EQ(read, row.expected) << row.text;
        EXPECT_EQ(read.isValid(), row.expected.isValid()) << row.text;
        if (read.isValid()) {
            EXPECT_EQ(read.timeSpec(), Qt::UTC) << row.text;
        }
    }
}

TEST(CertificateUtilsTest, ShortGeneralizedTimeIsSilentOtherTypesWarn)
{
    LogCapture capture("c.other.ut", QtWarningMsg);
    EXPECT_FALSE(asn1TimeCu(V_ASN1_GENERALIZEDTIME, "20200101120000").isValid());
    EXPECT_TRUE(capture.lines().isEmpty()) << capture.lines().join('\n').toStdString();
    EXPECT_FALSE(asn1TimeCu(V_ASN1_OCTET_STRING, "20200101120000Z").isValid());
    EXPECT_EQ(capture.lines(), QStringList{QStringLiteral("unsupported date format detected")});
}

TEST(CertificateUtilsTest, ValidatesAgainstTheTrustedList)
{
    KeyPtr rootKey = TestCertificates::makeEcKey();
    TestCertificates::CertificateFields rootFields;
    rootFields.commonName = "root";
    rootFields.isCa = true;
    rootFields.keyUsage = "critical,keyCertSign,cRLSign";
    CertPtr root = TestCertificates::makeCertificate(rootKey.get(), rootFields);

    KeyPtr intermediateKey = TestCertificates::makeEcKey();
    TestCertificates::CertificateFields intermediateFields = rootFields;
    intermediateFields.commonName = "intermediate";
    CertPtr intermediate = TestCertificates::makeCertificate(intermediateKey.get(), intermediateFields, root.get(), rootKey.get());

    KeyPtr deviceKey = TestCertificates::makeEcKey();
    CertPtr device = TestCertificates::makeCertificate(deviceKey.get(), {}, intermediate.get(), intermediateKey.get());
    TestCertificates::CertificateFields expiredFields;
    expiredFields.notBeforeSeconds = -7200;
    expiredFields.notAfterSeconds = -3600;
    CertPtr expired = TestCertificates::makeCertificate(deviceKey.get(), expiredFields, intermediate.get(), intermediateKey.get());

    // An issuer whose key usage does not allow signing certificates.
    KeyPtr signerKey = TestCertificates::makeEcKey();
    TestCertificates::CertificateFields signerFields = rootFields;
    signerFields.commonName = "signer";
    signerFields.keyUsage = "critical,digitalSignature";
    CertPtr signer = TestCertificates::makeCertificate(signerKey.get(), signerFields, root.get(), rootKey.get());
    CertPtr signedBySigner = TestCertificates::makeCertificate(deviceKey.get(), {}, signer.get(), signerKey.get());

    KeyPtr strangerKey = TestCertificates::makeEcKey();
    TestCertificates::CertificateFields strangerFields = rootFields;
    strangerFields.commonName = "stranger";
    CertPtr stranger = TestCertificates::makeCertificate(strangerKey.get(), strangerFields);

    const struct {
        const char* name;
        X509* certificate;
        QList<X509*> trusted;
        QList<X509*> chain;
        int expected;
    } rows[] = {
        {"self-signed and trusted", root.get(), {root.get()}, {}, X509_V_OK},
        {"self-signed, empty trusted list", root.get(), {}, {}, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
        {"through the intermediate", device.get(), {root.get()}, {intermediate.get()}, X509_V_OK},
        {"intermediate missing", device.get(), {root.get()}, {}, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
        {"other root trusted", device.get(), {stranger.get()}, {intermediate.get()},
         X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
        {"expired", expired.get(), {root.get()}, {intermediate.get()}, X509_V_ERR_CERT_HAS_EXPIRED},
        {"issuer may not sign certificates", signedBySigner.get(), {root.get()}, {signer.get()},
         X509_V_ERR_INVALID_CA},
        {"no certificate", nullptr, {root.get()}, {}, X509_V_ERR_UNSPECIFIED},
    };
    for (const auto& row : rows)
        EXPECT_EQ(validateCertificate(row.certificate, row.trusted, row.chain), row.expected) << row.name;
}

}  // namespace
