/*
 * Gives the player's FFmpeg code its owning pointers, time conversion, decoder limits and logging.
 * The make functions pair each FFmpeg allocation with its release in a shared pointer, which is
 * null when the allocation fails. The conversions go through double and saturate, so extreme
 * timestamps in a medium cannot overflow.
 */
#include "ffmpegutils.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <QLoggingCategory>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <mutex>

namespace {

Q_LOGGING_CATEGORY(lcFFmpeg, "app.FFmpeg", QtWarningMsg)

void ffmpegLog(void* avcl, int level, const char* format, va_list args)
{
    // Higher levels are more verbose. The check comes before formatting, so messages cost little
    // while debug output is off.
    if (level > AV_LOG_VERBOSE || !lcFFmpeg().isDebugEnabled())
        return;
    char line[1024];
    // Starts at 1 for every call, so each line gets its prefix and no state is shared between
    // threads that log.
    int prefix = 1;
    av_log_format_line2(avcl, level, format, args, line, sizeof(line), &prefix);
    qCDebug(lcFFmpeg).noquote() << QByteArray(line).trimmed();
}

} // namespace

namespace FFmpegUtils {

QSharedPointer<AVPacket> makePacket()
{
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return {};
    return QSharedPointer<AVPacket>(packet, [](AVPacket* p) { av_packet_free(&p); });
}

QSharedPointer<AVFrame> makeFrame()
{
    AVFrame* frame = av_frame_alloc();
    if (!frame)
        return {};
    return QSharedPointer<AVFrame>(frame, [](AVFrame* f) { av_frame_free(&f); });
}

// The literals join into one string, so the comma ending each row matters: without it "vp6a" and
// "vp6f" would merge into one name that matches neither decoder.
const char kCodecWhitelist[] =
    // Video.
    "h264,hevc,mpeg4,msmpeg4v1,msmpeg4v2,msmpeg4,mpeg1video,mpeg2video,mpegvideo,h263,h263i,h263p,flv,vp6,vp6a,"
    "vp6f,vp8,libvpx,vp9,libvpx-vp9,av1,libdav1d,libaom-av1,wmv1,wmv2,wmv3,vc1,theora,vp3,mjpeg,dvvideo,"
    // Audio.
    "aac,aac_fixed,aac_latm,mp1,mp1float,mp2,mp2float,mp3,mp3float,mp3adu,mp3adufloat,vorbis,libvorbis,opus,"
    "libopus,flac,alac,wavpack,wmav1,wmav2,wmapro,wmalossless,wmavoice,amrnb,amrwb,libopencore_amrnb,"
    "libopencore_amrwb,ac3,ac3_fixed,eac3,dca,mlp,truehd,gsm,gsm_ms,adpcm_ms,adpcm_ima_wav,adpcm_ima_qt,"
    "pcm_s8,pcm_u8,pcm_s16le,pcm_s16be,pcm_s24le,pcm_s24be,pcm_s32le,pcm_s32be,pcm_f32le,pcm_f32be,pcm_f64le,"
    "pcm_f64be,pcm_alaw,pcm_mulaw,pcm_dvd,pcm_bluray";

bool limitDecoder(AVCodecContext* context)
{
    return av_opt_set_int(context, "max_pixels", kMaxPixels, 0) >= 0
           && av_opt_set(context, "codec_whitelist", kCodecWhitelist, 0) >= 0;
}

QSharedPointer<AVCodecContext> makeCodecContext(const AVCodec* codec)
{
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return {};
    return QSharedPointer<AVCodecContext>(context, [](AVCodecContext* c) { avcodec_free_context(&c); });
}

qint64 saturatedInt64(double value)
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for values
    // qint64 cannot hold.
    if (std::isnan(value))
        return 0;
    // 2^63 is exactly representable; anything at or above it saturates.
    constexpr double kLimit = 9223372036854775808.0;
    if (value >= kLimit)
        return std::numeric_limits<qint64>::max();
    if (value <= -kLimit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

qint64 toMilliseconds(const AVStream* stream, qint64 ts)
{
    if (!stream || ts == AV_NOPTS_VALUE || stream->time_base.den == 0)
        return 0;
    // The cast prevents integer division, which would make 1/44100 zero. With that time base ts
    // 1024 is 23.2 ms and gives 23.
    const double timeBase = static_cast<double>(stream->time_base.num) / stream->time_base.den;
    return saturatedInt64(static_cast<double>(ts) * timeBase * 1000.0);
}

QByteArray errorText(int code)
{
    QByteArray text(64, ' ');
    av_strerror(code, text.data(), static_cast<size_t>(text.size()));
    // Building from constData() stops at the terminating null and so drops the rest of the
    // padding.
    return QByteArray(text.constData()).trimmed();
}

void installLogHandler()
{
    // FFmpeg's log callback is process-wide, while each decoder's constructor calls this.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(ffmpegLog); });
}

} // namespace FFmpegUtils
