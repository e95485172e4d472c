#pragma once

#include <QString>

namespace CoreApi {

// Directories a transfer is done with leave their place at once (a rename
// into a trash directory beside them) and are deleted on a thread of their
// own. On a file system that discards freed blocks at once, deleting a
// directory costs about as much as a commit's sync, and the message API's
// thread would otherwise wait for it between two posts. The name is free
// again as soon as the call returns, so a directory made there at once is
// never touched by the deletion still to come.
class DirectoryRemover
{
public:
    // Moves the directory into the trash (made when missing) and deletes it
    // there later. When it cannot be moved it is deleted at once. A missing
    // path is no error. False when the path is still there afterwards.
    static bool removeLater(const QString& path, const QString& trash);
    // The same for a directory that holds nothing; any other is left alone.
    static bool removeEmptyLater(const QString& path, const QString& trash);
    // Deletes later whatever the trash holds: what a process that ended
    // first left there.
    static void emptyLater(const QString& trash);
    // Waits until every deletion asked for so far is done.
    static void waitForPending();
};

}  // namespace CoreApi
