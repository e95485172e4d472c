// Voice messages from other people: the Ogg pages and both Opus headers
// read, every packet handed out and seeks by time. The first two bytes give
// a seek target in 10 ms steps. Pages carry their own checksums, so that a
// mutated header or packet is read rather than dropped as a damaged page.
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"
#include "support/memorycontainerfile.h"
#include "support/oggpages.h"

#include "core/rtaudio/oggopusfile.h"

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const int target = ((input.takeByte() << 8) | input.takeByte()) * 10;
    auto file = std::make_shared<MemoryContainerFile>(withOggChecksums(input.rest()));
    OggOpusFile ogg(file);
    if (ogg.open(OggOpusFile::ReadMode) != 0)
        return 0;
    ogg.readComment("METER");
    ogg.readComment("DURATION");
    ogg.durationMs();
    QByteArray packet;
    while (ogg.readPacket(packet)) {
    }
    ogg.isEndOfStream();
    ogg.seek(target);
    ogg.readPacket(packet);
    ogg.seek(0);
    ogg.readPacket(packet);
    ogg.seek(target / 2);
    while (ogg.readPacket(packet)) {
    }
    return 0;
}
