// Voice messages from other people as the voice player plays them: opened,
// decoded ahead of the device into its ring at the file's own rate and
// channel count, pulled frame by frame to the end, sought and stopped. The
// first two bytes give a seek target in 10 ms steps. Pages carry their own
// checksums, so that mutated headers and packets reach the decoder.
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"
#include "support/memorycontainerfile.h"
#include "support/oggpages.h"

#include "core/rtaudio/audioplayeroggopusfile.h"

#include <QCoreApplication>

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const int target = ((input.takeByte() << 8) | input.takeByte()) * 10;
    auto file = std::make_shared<MemoryContainerFile>(withOggChecksums(input.rest()));
    AudioPlayerOggOpusFile player;
    if (!player.startPlaying(file))
        return 0;
    bool finished = false;
    // Every packet of a file is at least a byte: a bound on the frames.
    const int frames = 16 + int(size) * 4;
    for (int frame = 0; frame < frames && !finished; ++frame) {
        player.fetchNewData();
        player.pullFrame(320, &finished);
    }
    player.seek(target);
    for (int frame = 0; frame < 8; ++frame) {
        player.fetchNewData();
        player.pullFrame(320, &finished);
    }
    player.stopPlaying(false);
    QCoreApplication::processEvents();
    return 0;
}
