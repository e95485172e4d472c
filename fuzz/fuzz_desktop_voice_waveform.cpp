// The waveform of a voice message from other people: the level meter read
// from the file's comment header and drawn as the outline of an item of the
// input's size. Input: width and height bytes, then the file. The outline
// never has more points than the levels the meter may give. Pages carry
// their own checksums, so that a mutated comment header is read.
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"
#include "support/memorycontainerfile.h"
#include "support/oggpages.h"

#include "audiowave.h"

#include "core/rtaudio/oggopusfile.h"
#include "messenger/text/voicemessagetags.h"

#include <cstdlib>

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const int width = input.takeByte() * 4;
    const int height = input.takeByte();
    auto file = std::make_shared<MemoryContainerFile>(withOggChecksums(input.rest()));
    OggOpusFile ogg(file);
    if (ogg.open(OggOpusFile::ReadMode) != 0)
        return 0;
    const QByteArray meter = CoreApi::readOggOpusMeter(ogg);
    if (meter.size() > CoreApi::kOggOpusMeterLevels)
        std::abort();
    QVariantList levels;
    for (const char level : meter)
        levels << int(qint8(level));
    AudioWave wave;
    wave.setSize(QSizeF(width, height));
    wave.setLevels(levels);
    const QPainterPath outline = wave.buildWaveOutline();
    // Two lines a level, the ends and the joins of the two halves.
    if (outline.elementCount() > 4 * (CoreApi::kOggOpusMeterLevels + 4))
        std::abort();
    return 0;
}
