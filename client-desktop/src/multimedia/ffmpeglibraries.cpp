// FFmpeg's libraries are opened the first time the player or a format check
// calls into them, not with the program: with the codec libraries they bring
// they are some 19 MB of resident pages (relocations, symbol tables, their
// initialisers) that a session which never plays a medium would hold for
// nothing. The program links none of them; each function it calls is defined
// here and forwards to the library's own, looked up once.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QByteArray>
#include <QLoggingCategory>

#include <dlfcn.h>

namespace {

Q_LOGGING_CATEGORY(lcFFmpegLibraries, "app.FFmpegLibraries", QtWarningMsg)

#define ZORVEK_FFMPEG_SONAME_(name, major) "lib" #name ".so." #major
#define ZORVEK_FFMPEG_SONAME(name, major) ZORVEK_FFMPEG_SONAME_(name, major)

enum class FFmpegLibrary { Util, Codec, Format, Resample, Scale };

constexpr const char* ffmpegSoname(FFmpegLibrary library)
{
    switch (library) {
    case FFmpegLibrary::Util:
        return ZORVEK_FFMPEG_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR);
    case FFmpegLibrary::Codec:
        return ZORVEK_FFMPEG_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR);
    case FFmpegLibrary::Format:
        return ZORVEK_FFMPEG_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR);
    case FFmpegLibrary::Resample:
        return ZORVEK_FFMPEG_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR);
    case FFmpegLibrary::Scale:
        return ZORVEK_FFMPEG_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR);
    }
    return "";
}

// The library opened on the first call of any of its functions, once for
// every thread (the player decodes on threads of its own). Without it the
// program cannot go on, as when the dynamic loader misses a library at start.
template <FFmpegLibrary library>
void* ffmpegHandle()
{
    static void* const handle = [] {
        void* opened = dlopen(ffmpegSoname(library), RTLD_NOW | RTLD_LOCAL);
        if (!opened)
            qFatal("%s cannot be opened: %s", ffmpegSoname(library), dlerror());
        qCDebug(lcFFmpegLibraries) << "opened" << ffmpegSoname(library);
        return opened;
    }();
    return handle;
}

template <FFmpegLibrary library>
void* ffmpegSymbol(const char* name)
{
    void* symbol = dlsym(ffmpegHandle<library>(), name);
    if (!symbol)
        qFatal("%s has no %s: %s", ffmpegSoname(library), name, dlerror());
    return symbol;
}

} // namespace

// The library's function, looked up on the first call; the compiler checks
// each against the library's own declaration.
#define ZORVEK_FFMPEG_FORWARD(library, result, name, parameters, arguments)                                    \
    result name parameters                                                                                    \
    {                                                                                                          \
        static const auto forward = reinterpret_cast<decltype(&::name)>(ffmpegSymbol<FFmpegLibrary::library>(#name)); \
        return forward arguments;                                                                              \
    }

extern "C" {

// libavutil
ZORVEK_FFMPEG_FORWARD(Util, int, av_channel_layout_compare, (const AVChannelLayout* a, const AVChannelLayout* b), (a, b))
ZORVEK_FFMPEG_FORWARD(Util, int, av_channel_layout_copy, (AVChannelLayout* dst, const AVChannelLayout* src), (dst, src))
ZORVEK_FFMPEG_FORWARD(Util, void, av_channel_layout_default, (AVChannelLayout* layout, int channels), (layout, channels))
ZORVEK_FFMPEG_FORWARD(Util, void, av_channel_layout_uninit, (AVChannelLayout* layout), (layout))
ZORVEK_FFMPEG_FORWARD(Util, void, av_dict_free, (AVDictionary** dictionary), (dictionary))
ZORVEK_FFMPEG_FORWARD(Util, int, av_dict_set_int, (AVDictionary** dictionary, const char* key, int64_t value, int flags),
                      (dictionary, key, value, flags))
ZORVEK_FFMPEG_FORWARD(Util, AVFrame*, av_frame_alloc, (void), ())
ZORVEK_FFMPEG_FORWARD(Util, void, av_frame_free, (AVFrame** frame), (frame))
ZORVEK_FFMPEG_FORWARD(Util, int, av_frame_get_buffer, (AVFrame* frame, int align), (frame, align))
ZORVEK_FFMPEG_FORWARD(Util, void, av_frame_unref, (AVFrame* frame), (frame))
ZORVEK_FFMPEG_FORWARD(Util, void, av_free, (void* pointer), (pointer))
ZORVEK_FFMPEG_FORWARD(Util, void, av_freep, (void* pointer), (pointer))
ZORVEK_FFMPEG_FORWARD(Util, int, av_image_copy_to_buffer,
                      (uint8_t* dst, int dstSize, const uint8_t* const srcData[4], const int srcLinesize[4],
                       enum AVPixelFormat format, int width, int height, int align),
                      (dst, dstSize, srcData, srcLinesize, format, width, height, align))
ZORVEK_FFMPEG_FORWARD(Util, int, av_image_fill_linesizes, (int linesizes[4], enum AVPixelFormat format, int width),
                      (linesizes, format, width))
ZORVEK_FFMPEG_FORWARD(Util, int, av_image_get_buffer_size, (enum AVPixelFormat format, int width, int height, int align),
                      (format, width, height, align))
ZORVEK_FFMPEG_FORWARD(Util, int, av_log_format_line2,
                      (void* context, int level, const char* format, va_list arguments, char* line, int lineSize,
                       int* printPrefix),
                      (context, level, format, arguments, line, lineSize, printPrefix))
ZORVEK_FFMPEG_FORWARD(Util, void, av_log_set_callback, (void (*callback)(void*, int, const char*, va_list)), (callback))
ZORVEK_FFMPEG_FORWARD(Util, void*, av_malloc, (size_t size), (size))
ZORVEK_FFMPEG_FORWARD(Util, int, av_opt_set, (void* object, const char* name, const char* value, int flags),
                      (object, name, value, flags))
ZORVEK_FFMPEG_FORWARD(Util, int, av_opt_set_int, (void* object, const char* name, int64_t value, int flags),
                      (object, name, value, flags))
ZORVEK_FFMPEG_FORWARD(Util, char*, av_strdup, (const char* text), (text))
ZORVEK_FFMPEG_FORWARD(Util, int, av_strerror, (int error, char* buffer, size_t size), (error, buffer, size))

// libavcodec
ZORVEK_FFMPEG_FORWARD(Codec, AVPacket*, av_packet_alloc, (void), ())
ZORVEK_FFMPEG_FORWARD(Codec, void, av_packet_free, (AVPacket** packet), (packet))
ZORVEK_FFMPEG_FORWARD(Codec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
ZORVEK_FFMPEG_FORWARD(Codec, const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id))
ZORVEK_FFMPEG_FORWARD(Codec, void, avcodec_free_context, (AVCodecContext** context), (context))
ZORVEK_FFMPEG_FORWARD(Codec, int, avcodec_open2, (AVCodecContext* context, const AVCodec* codec, AVDictionary** options),
                      (context, codec, options))
ZORVEK_FFMPEG_FORWARD(Codec, int, avcodec_parameters_to_context,
                      (AVCodecContext* context, const AVCodecParameters* parameters), (context, parameters))
ZORVEK_FFMPEG_FORWARD(Codec, int, avcodec_receive_frame, (AVCodecContext* context, AVFrame* frame), (context, frame))
ZORVEK_FFMPEG_FORWARD(Codec, int, avcodec_send_packet, (AVCodecContext* context, const AVPacket* packet),
                      (context, packet))

// libavformat
ZORVEK_FFMPEG_FORWARD(Format, void, av_dump_format, (AVFormatContext* context, int index, const char* url, int isOutput),
                      (context, index, url, isOutput))
ZORVEK_FFMPEG_FORWARD(Format, int, av_find_best_stream,
                      (AVFormatContext* context, enum AVMediaType type, int wanted, int related,
                       const AVCodec** decoder, int flags),
                      (context, type, wanted, related, decoder, flags))
ZORVEK_FFMPEG_FORWARD(Format, const AVInputFormat*, av_find_input_format, (const char* shortName), (shortName))
ZORVEK_FFMPEG_FORWARD(Format, void, av_format_inject_global_side_data, (AVFormatContext* context), (context))
ZORVEK_FFMPEG_FORWARD(Format, int, av_read_frame, (AVFormatContext* context, AVPacket* packet), (context, packet))
ZORVEK_FFMPEG_FORWARD(Format, AVFormatContext*, avformat_alloc_context, (void), ())
ZORVEK_FFMPEG_FORWARD(Format, void, avformat_close_input, (AVFormatContext** context), (context))
ZORVEK_FFMPEG_FORWARD(Format, int, avformat_find_stream_info, (AVFormatContext* context, AVDictionary** options),
                      (context, options))
ZORVEK_FFMPEG_FORWARD(Format, int, avformat_open_input,
                      (AVFormatContext** context, const char* url, const AVInputFormat* format, AVDictionary** options),
                      (context, url, format, options))
ZORVEK_FFMPEG_FORWARD(Format, int, avformat_seek_file,
                      (AVFormatContext* context, int stream, int64_t minTs, int64_t ts, int64_t maxTs, int flags),
                      (context, stream, minTs, ts, maxTs, flags))
ZORVEK_FFMPEG_FORWARD(Format, AVIOContext*, avio_alloc_context,
                      (unsigned char* buffer, int bufferSize, int writeFlag, void* opaque,
                       int (*readPacket)(void*, uint8_t*, int), int (*writePacket)(void*, uint8_t*, int),
                       int64_t (*seek)(void*, int64_t, int)),
                      (buffer, bufferSize, writeFlag, opaque, readPacket, writePacket, seek))
ZORVEK_FFMPEG_FORWARD(Format, void, avio_context_free, (AVIOContext** context), (context))

// libswresample
ZORVEK_FFMPEG_FORWARD(Resample, int, swr_alloc_set_opts2,
                      (struct SwrContext** context, AVChannelLayout* outLayout, enum AVSampleFormat outFormat,
                       int outRate, AVChannelLayout* inLayout, enum AVSampleFormat inFormat, int inRate, int logOffset,
                       void* logContext),
                      (context, outLayout, outFormat, outRate, inLayout, inFormat, inRate, logOffset, logContext))
ZORVEK_FFMPEG_FORWARD(Resample, int, swr_convert,
                      (struct SwrContext* context, uint8_t** out, int outCount, const uint8_t** in, int inCount),
                      (context, out, outCount, in, inCount))
ZORVEK_FFMPEG_FORWARD(Resample, void, swr_free, (struct SwrContext** context), (context))
ZORVEK_FFMPEG_FORWARD(Resample, int, swr_get_out_samples, (struct SwrContext* context, int inSamples),
                      (context, inSamples))
ZORVEK_FFMPEG_FORWARD(Resample, int, swr_init, (struct SwrContext* context), (context))

// libswscale
ZORVEK_FFMPEG_FORWARD(Scale, void, sws_freeContext, (struct SwsContext* context), (context))
ZORVEK_FFMPEG_FORWARD(Scale, struct SwsContext*, sws_getContext,
                      (int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH,
                       enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter, SwsFilter* dstFilter,
                       const double* param),
                      (srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))
ZORVEK_FFMPEG_FORWARD(Scale, int, sws_scale,
                      (struct SwsContext* context, const uint8_t* const srcSlice[], const int srcStride[],
                       int srcSliceY, int srcSliceH, uint8_t* const dst[], const int dstStride[]),
                      (context, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride))

} // extern "C"

#undef ZORVEK_FFMPEG_FORWARD
#undef ZORVEK_FFMPEG_SONAME
#undef ZORVEK_FFMPEG_SONAME_
