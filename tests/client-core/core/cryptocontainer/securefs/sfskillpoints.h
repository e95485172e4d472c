#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Kill points under the encrypting layer: a shim VFS beneath it counts every
// write, truncation, sync and delete that reaches the disk, and a forked child
// SIGKILLs itself at the chosen one.
namespace sfstest {

// Makes the shim the default VFS; call before the layer is first registered,
// so that the layer wraps it. False when the layer is registered already (the
// test then needs a process of its own).
bool installKillPoints();

struct KillOutcome
{
    bool killed = false;
    // The last milestone the work reported before it ended or was killed.
    int lastReported = 0;
    // The disk operations the work made, when it ran to its end.
    long operations = 0;
};

// Runs work in a forked child that is killed at disk operation killAt
// (-1: never). The work reports milestones 1, 2, ... through report.
KillOutcome runKilledAt(long killAt, const std::function<void(const std::function<void(int)>& report)>& work);

// The same, but disk operation failAt and the ones after it, count in all,
// fail with an I/O error, and the work goes on.
KillOutcome runFailingAt(long failAt, long count,
                         const std::function<void(const std::function<void(int)>& report)>& work);

// Power cuts under the layer: from now on the shim keeps what every write to
// the file at `path` overwrote since that file's last sync, and just before
// the sync numbered `atSync` (0: the next one) it writes to `image` the file
// as a power cut there may leave it: of the writes since the last sync only
// the bytes for which `kept(offset, file length)` holds (the page cache wrote
// those back); a file that grew keeps its new length only when its last byte
// is kept. Sync numbers count the syncs of that file from now on.
void armPowerCut(const std::string& path, int atSync, const std::string& image,
                 const std::function<bool(int64_t offset, int64_t length)>& kept);
// Whether the armed cut's image was written; disarms.
bool takePowerCut();

}  // namespace sfstest
