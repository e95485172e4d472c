#include "ffmpeglibraries.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QThreadPool>
#include <QtGlobal>

#include <cstring>
#include <mutex>

#include <dlfcn.h>

namespace {

enum FFmpegLibrary { AvUtil, AvCodec, AvFormat, SwResample, SwScale, FFmpegLibraryCount };

// The major versions of the headers built against: the libraries' sonames.
const char* const kFFmpegSonames[FFmpegLibraryCount] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
};

void* ffmpegHandles[FFmpegLibraryCount] = {};
std::once_flag ffmpegLoadOnce;

void openFFmpegLibraries()
{
    for (int i = 0; i < FFmpegLibraryCount; ++i) {
        // Local, so that libraries opened later do not search FFmpeg's.
        ffmpegHandles[i] = dlopen(kFFmpegSonames[i], RTLD_NOW | RTLD_LOCAL);
        if (!ffmpegHandles[i])
            qFatal("FFmpeg: cannot open %s: %s", kFFmpegSonames[i], dlerror());
    }
}

template <typename Function>
Function ffmpegFunction(FFmpegLibrary library, const char* name)
{
    FFmpegLibraries::load();
    void* address = dlsym(ffmpegHandles[library], name);
    if (!address)
        qFatal("FFmpeg: %s has no %s", kFFmpegSonames[library], name);
    Function function;
    static_assert(sizeof function == sizeof address, "function and object pointers differ in size");
    std::memcpy(&function, &address, sizeof function);
    return function;
}

} // namespace

namespace FFmpegLibraries {

void load()
{
    std::call_once(ffmpegLoadOnce, openFFmpegLibraries);
}

void loadInBackground()
{
    QThreadPool::globalInstance()->start([] { load(); });
}

} // namespace FFmpegLibraries

// Each call looks its function up once.
#define ZORVEK_FFMPEG_CALL(library, result, name, parameters, arguments)                                  \
    result name parameters                                                                                 \
    {                                                                                                      \
        static const auto function = ffmpegFunction<result(*) parameters>(library, #name);                 \
        return function arguments;                                                                         \
    }

extern "C" {

ZORVEK_FFMPEG_CALL(AvUtil, void*, av_malloc, (size_t size), (size))
ZORVEK_FFMPEG_CALL(AvUtil, void, av_free, (void* ptr), (ptr))
ZORVEK_FFMPEG_CALL(AvUtil, void, av_freep, (void* ptr), (ptr))
ZORVEK_FFMPEG_CALL(AvUtil, char*, av_strdup, (const char* s), (s))
ZORVEK_FFMPEG_CALL(AvUtil, int, av_strerror, (int errnum, char* errbuf, size_t errbuf_size),
                   (errnum, errbuf, errbuf_size))
ZORVEK_FFMPEG_CALL(AvUtil, void, av_log_set_callback, (void (*callback)(void*, int, const char*, va_list)),
                   (callback))
ZORVEK_FFMPEG_CALL(AvUtil, int, av_log_format_line2,
                   (void* ptr, int level, const char* fmt, va_list vl, char* line, int line_size, int* print_prefix),
                   (ptr, level, fmt, vl, line, line_size, print_prefix))
ZORVEK_FFMPEG_CALL(AvUtil, int, av_opt_set, (void* obj, const char* name, const char* val, int search_flags),
                   (obj, name, val, search_flags))
ZORVEK_FFMPEG_CALL(AvUtil, int, av_opt_set_int, (void* obj, const char* name, int64_t val, int search_flags),
                   (obj, name, val, search_flags))
ZORVEK_FFMPEG_CALL(AvUtil, int, av_dict_set_int, (AVDictionary * *pm, const char* key, int64_t value, int flags),
                   (pm, key, value, flags))
ZORVEK_FFMPEG_CALL(AvUtil, void, av_dict_free, (AVDictionary * *m), (m))
ZORVEK_FFMPEG_CALL(AvUtil, AVFrame*, av_frame_alloc, (void), ())
ZORVEK_FFMPEG_CALL(AvUtil, void, av_frame_free, (AVFrame * *frame), (frame))
ZORVEK_FFMPEG_CALL(AvUtil, void, av_frame_unref, (AVFrame * frame), (frame))
ZORVEK_FFMPEG_CALL(AvUtil, int, av_frame_get_buffer, (AVFrame * frame, int align), (frame, align))
ZORVEK_FFMPEG_CALL(AvUtil, int, av_image_get_buffer_size, (enum AVPixelFormat pix_fmt, int width, int height, int align),
                   (pix_fmt, width, height, align))
ZORVEK_FFMPEG_CALL(AvUtil, int, av_image_fill_linesizes, (int linesizes[4], enum AVPixelFormat pix_fmt, int width),
                   (linesizes, pix_fmt, width))
ZORVEK_FFMPEG_CALL(AvUtil, int, av_image_copy_to_buffer,
                   (uint8_t * dst, int dst_size, const uint8_t* const src_data[4], const int src_linesize[4],
                    enum AVPixelFormat pix_fmt, int width, int height, int align),
                   (dst, dst_size, src_data, src_linesize, pix_fmt, width, height, align))
ZORVEK_FFMPEG_CALL(AvUtil, void, av_channel_layout_default, (AVChannelLayout * ch_layout, int nb_channels),
                   (ch_layout, nb_channels))
ZORVEK_FFMPEG_CALL(AvUtil, int, av_channel_layout_copy, (AVChannelLayout * dst, const AVChannelLayout* src), (dst, src))
ZORVEK_FFMPEG_CALL(AvUtil, int, av_channel_layout_compare, (const AVChannelLayout* chl, const AVChannelLayout* chl1),
                   (chl, chl1))
ZORVEK_FFMPEG_CALL(AvUtil, void, av_channel_layout_uninit, (AVChannelLayout * channel_layout), (channel_layout))

ZORVEK_FFMPEG_CALL(AvCodec, const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id))
ZORVEK_FFMPEG_CALL(AvCodec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
ZORVEK_FFMPEG_CALL(AvCodec, void, avcodec_free_context, (AVCodecContext * *avctx), (avctx))
ZORVEK_FFMPEG_CALL(AvCodec, int, avcodec_parameters_to_context, (AVCodecContext * codec, const AVCodecParameters* par),
                   (codec, par))
ZORVEK_FFMPEG_CALL(AvCodec, int, avcodec_open2, (AVCodecContext * avctx, const AVCodec* codec, AVDictionary** options),
                   (avctx, codec, options))
ZORVEK_FFMPEG_CALL(AvCodec, int, avcodec_send_packet, (AVCodecContext * avctx, const AVPacket* avpkt), (avctx, avpkt))
ZORVEK_FFMPEG_CALL(AvCodec, int, avcodec_receive_frame, (AVCodecContext * avctx, AVFrame* frame), (avctx, frame))
ZORVEK_FFMPEG_CALL(AvCodec, AVPacket*, av_packet_alloc, (void), ())
ZORVEK_FFMPEG_CALL(AvCodec, void, av_packet_free, (AVPacket * *pkt), (pkt))

ZORVEK_FFMPEG_CALL(AvFormat, AVFormatContext*, avformat_alloc_context, (void), ())
ZORVEK_FFMPEG_CALL(AvFormat, int, avformat_open_input,
                   (AVFormatContext * *ps, const char* url, const AVInputFormat* fmt, AVDictionary** options),
                   (ps, url, fmt, options))
ZORVEK_FFMPEG_CALL(AvFormat, int, avformat_find_stream_info, (AVFormatContext * ic, AVDictionary** options),
                   (ic, options))
ZORVEK_FFMPEG_CALL(AvFormat, void, avformat_close_input, (AVFormatContext * *s), (s))
ZORVEK_FFMPEG_CALL(AvFormat, int, avformat_seek_file,
                   (AVFormatContext * s, int stream_index, int64_t min_ts, int64_t ts, int64_t max_ts, int flags),
                   (s, stream_index, min_ts, ts, max_ts, flags))
ZORVEK_FFMPEG_CALL(AvFormat, int, av_find_best_stream,
                   (AVFormatContext * ic, enum AVMediaType type, int wanted_stream_nb, int related_stream,
                    const AVCodec** decoder_ret, int flags),
                   (ic, type, wanted_stream_nb, related_stream, decoder_ret, flags))
ZORVEK_FFMPEG_CALL(AvFormat, const AVInputFormat*, av_find_input_format, (const char* short_name), (short_name))
ZORVEK_FFMPEG_CALL(AvFormat, int, av_read_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt))
ZORVEK_FFMPEG_CALL(AvFormat, void, av_format_inject_global_side_data, (AVFormatContext * s), (s))
ZORVEK_FFMPEG_CALL(AvFormat, void, av_dump_format, (AVFormatContext * ic, int index, const char* url, int is_output),
                   (ic, index, url, is_output))
ZORVEK_FFMPEG_CALL(AvFormat, AVIOContext*, avio_alloc_context,
                   (unsigned char* buffer, int buffer_size, int write_flag, void* opaque,
                    int (*read_packet)(void* opaque, uint8_t* buf, int buf_size),
                    int (*write_packet)(void* opaque, uint8_t* buf, int buf_size),
                    int64_t (*seek)(void* opaque, int64_t offset, int whence)),
                   (buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek))
ZORVEK_FFMPEG_CALL(AvFormat, void, avio_context_free, (AVIOContext * *s), (s))

ZORVEK_FFMPEG_CALL(SwResample, int, swr_alloc_set_opts2,
                   (struct SwrContext * *ps, AVChannelLayout* out_ch_layout, enum AVSampleFormat out_sample_fmt,
                    int out_sample_rate, AVChannelLayout* in_ch_layout, enum AVSampleFormat in_sample_fmt,
                    int in_sample_rate, int log_offset, void* log_ctx),
                   (ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt, in_sample_rate,
                    log_offset, log_ctx))
ZORVEK_FFMPEG_CALL(SwResample, int, swr_init, (struct SwrContext * s), (s))
ZORVEK_FFMPEG_CALL(SwResample, void, swr_free, (struct SwrContext * *s), (s))
ZORVEK_FFMPEG_CALL(SwResample, int, swr_get_out_samples, (struct SwrContext * s, int in_samples), (s, in_samples))
ZORVEK_FFMPEG_CALL(SwResample, int, swr_convert,
                   (struct SwrContext * s, uint8_t** out, int out_count, const uint8_t** in, int in_count),
                   (s, out, out_count, in, in_count))

ZORVEK_FFMPEG_CALL(SwScale, struct SwsContext*, sws_getContext,
                   (int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH, enum AVPixelFormat dstFormat,
                    int flags, SwsFilter* srcFilter, SwsFilter* dstFilter, const double* param),
                   (srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))
ZORVEK_FFMPEG_CALL(SwScale, void, sws_freeContext, (struct SwsContext * swsContext), (swsContext))
ZORVEK_FFMPEG_CALL(SwScale, int, sws_scale,
                   (struct SwsContext * c, const uint8_t* const srcSlice[], const int srcStride[], int srcSliceY,
                    int srcSliceH, uint8_t* const dst[], const int dstStride[]),
                   (c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride))

} // extern "C"
