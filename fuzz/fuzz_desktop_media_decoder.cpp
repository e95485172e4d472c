// Media attachments from other people: opened from memory, every packet
// demuxed and decoded to PCM and QVideoFrames, then a seek and a few more
// requests. The first two bytes give the seek target in 10 ms steps. Ogg
// pages carry their own checksums, so that mutated ones are demuxed.
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"
#include "support/oggpages.h"

#include "multimedia/multimediadecoder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

ZORVEK_FUZZ_APPLICATION()

namespace {

// The decoder lives on this thread, its workers on theirs: requests run at
// once, frames arrive through the event loop.
bool pump(MultimediaDecoder& decoder, int requests, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (int i = 0; i < requests && !deadline.hasExpired(); ++i) {
        const int state = decoder.state();
        if (state == MultimediaDecoder::Error || state == MultimediaDecoder::EndOfStream)
            return true;
        emit decoder.requestNextFrame();
        QCoreApplication::processEvents();
        decoder.audioDecoder()->takeFrames();
        decoder.videoAdapter()->takeFrames();
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const int target = ((input.takeByte() << 8) | input.takeByte()) * 10;
    MultimediaDecoder decoder;
    decoder.setMaxVideoSize(QSize(640, 360));
    decoder.setAcceptableFormats({QVideoFrame::Format_RGB32, QVideoFrame::Format_YUV420P});
    emit decoder.setMultimedia(withOggChecksums(input.rest()));
    QDeadlineTimer opened(2000);
    while (decoder.state() == MultimediaDecoder::Idle && !opened.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (decoder.state() != MultimediaDecoder::Ready)
        return 0;
    decoder.duration();
    pump(decoder, 4000, 3000);
    emit decoder.seekPosition(target);
    pump(decoder, 50, 1000);
    return 0;
}
