#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Containers written by older builds (schema versions 0, 2 and 3), made by
// the fixture generator and kept as data beside the tests.
namespace olderfixtures {

extern const char* const kPassword;

// The content every fixture holds: three directories, four names over three
// iNodes (5 and 9 with a thumbnail in the older schemas, 7 without), and one
// block of content for iNode 5.
extern const char* const kThumbnailOfINode5;
extern const char* const kThumbnailOfINode9;
extern const char* const kContentOfINode5;
extern const char* const kCreationTime;

// "<this directory>/fixtures/container-v<version>.bin".
QString fixturePath(int version);

// Writes a container of the given older version (0, 2 or 3) at path, with the
// extra statements run after the fixture's own; an empty string on success,
// otherwise what failed.
QString writeFixture(const QString& path, int version, const QStringList& extra = {});

}  // namespace olderfixtures
