#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <QByteArray>
#include <QSharedPointer>
#include <QtGlobal>

// Shared helpers of the media player's FFmpeg code: owning pointers with the
// matching release functions, times in milliseconds, error texts and the
// limits that keep an item from other people within what the player handles.
namespace FFmpegUtils {

// Limits of one media item; beyond them the item is in Error.
constexpr int kMaxChannels = 8;
constexpr int kMaxSampleRate = 384000;
constexpr int kMaxFrameSamples = 1 << 20;
constexpr int kMaxPacketSize = 64 * 1024 * 1024;
constexpr int kMaxStreams = 64;
constexpr int kMaxPictureSide = 8192;
// Pixels one picture may have: FFmpeg refuses a larger one before it
// allocates the picture, while probing too.
constexpr int kMaxPixels = kMaxPictureSide * kMaxPictureSide;
constexpr qint64 kProbeSize = 5 * 1000 * 1000;
constexpr qint64 kAnalyzeDurationUs = 10 * 1000 * 1000;

QSharedPointer<AVPacket> makePacket();
QSharedPointer<AVFrame> makeFrame();
QSharedPointer<AVCodecContext> makeCodecContext(const AVCodec* codec);

// ts in the stream's time base to ms, truncated; 0 without a stream, for
// AV_NOPTS_VALUE and for a time base without a denominator. Saturates
// instead of overflowing.
qint64 toMilliseconds(const AVStream* stream, qint64 ts);
// A double to qint64, truncated toward zero and saturated; NaN gives 0.
qint64 saturatedInt64(double value);

// The text av_strerror gives for code.
QByteArray errorText(int code);

// The decoders the supported formats carry, as FFmpeg's codec whitelist.
// Picture codecs (PNG, TIFF and the like) that a container may hold decode
// whatever size a frame declares: none is among them.
extern const char kCodecWhitelist[];

// Sets the pixel limit and the codec whitelist on a decoder before it is
// opened; false when FFmpeg refuses either.
bool limitDecoder(AVCodecContext* context);

// Routes FFmpeg's own log to debug level (it repeats metadata from the
// senders of the media). Idempotent.
void installLogHandler();

} // namespace FFmpegUtils
