#pragma once

#include <QString>

namespace CoreApi {

// The profile holds messages, keys and logs: its folders are the owner's
// alone (0700) and its files readable by the owner only (0600), whatever the
// process's umask lets through. Each also closes what an older version left
// open. False, with a warning, when the path cannot be made so.

// Creates the folder and any missing parents; the folder itself is closed.
bool makePrivateDirectory(const QString& path);
// Closes an existing file; a missing one is left missing.
bool makePrivateFile(const QString& path);
// Creates the file empty when it is missing (so that what later writes it
// keeps its permissions), then closes it.
bool createPrivateFile(const QString& path);

}  // namespace CoreApi
