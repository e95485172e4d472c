// Certificates as the server and peers send them, in PEM or DER, with the
// fields the client reads from them and their check against themselves as
// the trusted one; and validity times read by the hand-written UTCTime and
// GeneralizedTime parsers. The first byte chooses: 0 a UTCTime, 1 a
// GeneralizedTime, 2 a PEM text, 3 DER.
#include "support/fuzzapplication.h"

#include "core/utils/certificateutils.h"

#include <openssl/asn1.h>
#include <openssl/x509.h>

ZORVEK_FUZZ_APPLICATION()

namespace {

void readCertificateFields(X509* certificate)
{
    CertificateUtils::certificateSerialNumber(certificate);
    CertificateUtils::subjectSerialNumber(certificate);
    CertificateUtils::subjectCommonName(certificate);
    CertificateUtils::subjectKeyId(certificate);
    CertificateUtils::certificateNotAfter(certificate);
    CertificateUtils::asn1TimeToDateTime(X509_get0_notBefore(certificate));
    validateCertificate(certificate, {certificate}, {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), int(size - 1));
    switch (data[0] % 4) {
    case 0:
    case 1: {
        ASN1_STRING* time = ASN1_STRING_type_new(data[0] % 4 == 0 ? V_ASN1_UTCTIME : V_ASN1_GENERALIZEDTIME);
        if (time && ASN1_STRING_set(time, bytes.constData(), bytes.size()) == 1)
            CertificateUtils::asn1TimeToDateTime(time);
        ASN1_STRING_free(time);
        break;
    }
    case 2:
        if (const CertificateUtils::X509Ptr certificate = CertificateUtils::x509FromPem(bytes))
            readCertificateFields(certificate.get());
        break;
    default: {
        const unsigned char* in = data + 1;
        if (X509* certificate = d2i_X509(nullptr, &in, long(size - 1))) {
            readCertificateFields(certificate);
            X509_free(certificate);
        }
        break;
    }
    }
    return 0;
}
