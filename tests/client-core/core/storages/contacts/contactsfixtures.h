#pragma once

#include <QString>
#include <QStringList>

// Databases with the contacts tables as builds of schema versions 0 to 3 left
// them, made by the fixture generator and kept as data beside the tests.
namespace contactsfixtures {

// What every fixture holds: contact 1 "Ann" (photo, two credentials, one
// certificate of serial kCertificateSerial), contact 2 "Bert" (one credential)
// and kSyncRows address-book entries.
extern const char* const kAnnPhoto;
constexpr qint64 kCertificateSerial = 4242;
constexpr int kSyncRows = 3;

// "<this directory>/fixtures/contacts-v<version>.db".
QString fixturePath(int version);

// Writes a database of the given older version (0 to 3) at path, with the
// extra statements run after the fixture's own; an empty string on success,
// otherwise what failed.
QString writeFixture(const QString& path, int version, const QStringList& extra = {});

}  // namespace contactsfixtures
