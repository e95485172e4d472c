#include "core/network/serverendpoint.h"
#include "core/utils/certificateutils.h"

// The built-in CA is a deployment value of the network layer; the certificate
// utilities hand it out from here.
QByteArray CertificateUtils::rootCaCertificate()
{
    return pinnedCaCertificate();
}
