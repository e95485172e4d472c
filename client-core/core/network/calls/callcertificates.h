#pragma once

#include <QByteArray>

typedef struct x509_st X509;

namespace CallCertificates {

// The account a certificate is for: the SHA-256 of its lower-cased subject
// description, which the signing request filled with the login. Empty
// without one.
QByteArray subjectLoginHash(X509* certificate);

}  // namespace CallCertificates
