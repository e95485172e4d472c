#pragma once

#include <QByteArray>

// The own device key of the public-header target: a fixed P-256 key and a
// certificate of it with a 20-byte subjectKeyId, so that the seeds written
// once carry entries the target can unwrap.
inline QByteArray fuzzPublicHeaderKeyPem()
{
    return QByteArray(
        "-----BEGIN PRIVATE KEY-----\n"
        "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgMBTDYXg0nZnd0nIC\n"
        "3WQ9NHK3yGpSe3KGGykGtUnCt8ShRANCAAQNpeEJEgm2jcpbJZf1+RbPkoa/zOmc\n"
        "grL8zuktxvEIJ8Ad9m226UZUD8NSPrYRJb4dXlPebGEayOvwNJY52/n1\n"
        "-----END PRIVATE KEY-----\n");
}

inline QByteArray fuzzPublicHeaderCertificatePem()
{
    return QByteArray(
        "-----BEGIN CERTIFICATE-----\n"
        "MIIBkTCCATegAwIBAgIUE/T3ozh086JhodcNQKIsY8GzvNUwCgYIKoZIzj0EAwIw\n"
        "HTEbMBkGA1UEAwwSZnV6eiBwdWJsaWMgaGVhZGVyMCAXDTI2MTIxNzE5MzQzMFoY\n"
        "DzIxMjYxMTIzMTkzNDMwWjAdMRswGQYDVQQDDBJmdXp6IHB1YmxpYyBoZWFkZXIw\n"
        "WTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAAQNpeEJEgm2jcpbJZf1+RbPkoa/zOmc\n"
        "grL8zuktxvEIJ8Ad9m226UZUD8NSPrYRJb4dXlPebGEayOvwNJY52/n1o1MwUTAf\n"
        "BgNVHSMEGDAWgBStxoRZSb9lHJ5F3Iv36ZhxlhfBmTAPBgNVHRMBAf8EBTADAQH/\n"
        "MB0GA1UdDgQWBBStxoRZSb9lHJ5F3Iv36ZhxlhfBmTAKBggqhkjOPQQDAgNIADBF\n"
        "AiEA1goMMsMH7DX8Fo2JrYZnQjpvSsGNC7tCtpCOyODycmYCID4ipZKLu+0wi4j5\n"
        "B8SGW0hX1nf3BCHZApF94xoKQ1hI\n"
        "-----END CERTIFICATE-----\n");
}
