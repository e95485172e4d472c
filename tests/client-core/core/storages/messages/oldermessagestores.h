#pragma once

#include <QString>

// Message stores written by older builds (schema versions 0, 7 and 19) in
// containers, made by the fixture generator and kept as data beside the tests.
namespace oldermessagestores {

extern const char* const kPassword;

// "<this directory>/fixtures/messages-v<version>.bin".
QString fixturePath(int version);

// Writes a container holding the message store of the given older version;
// an empty string on success, otherwise what failed.
QString writeFixture(const QString& path, int version);

}  // namespace oldermessagestores
