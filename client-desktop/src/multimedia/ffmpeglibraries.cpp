// FFmpeg's libraries are opened the first time the player or a format check
// calls into them, not with the program: with the codec libraries they bring
// they are some 19 MB of resident pages (relocations, symbol tables, their
// initialisers) that a session which never plays a medium would hold for
// nothing. The program links none of them; each function it calls is defined
// here and forwards to the library's own, looked up once.
#include "ffmpeglibraries.h"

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
#include <QString>

#include <dlfcn.h>

#include <array>
#include <cerrno>
#include <type_traits>

namespace {

// The threshold is warning, so the debug lines about opened libraries stay hidden unless logging
// rules enable them.
Q_LOGGING_CATEGORY(lcFFmpegLibraries, "app.FFmpegLibraries", QtWarningMsg)

#define ZORVEK_FFMPEG_SONAME_(name, major) "lib" #name ".so." #major
#define ZORVEK_FFMPEG_SONAME(name, major) ZORVEK_FFMPEG_SONAME_(name, major)

enum class FFmpegLibrary { Util, Codec, Format, Resample, Scale };

// Builds the file name from the major version of the headers compiled against, because the binary
// interface may change with each major. If the avutil macro were 7, the result would be
// "libavutil.so.7". The outer of the two name macros exists so that the version macro is expanded
// to its number before the inner one turns it into text.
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
    // Reached only by a value outside the enum.
    return "";
}

// Every function the program calls: its library, result, name, parameters
// and the arguments it passes on.
#define ZORVEK_FFMPEG_FUNCTIONS(X) \
    X(Util, int, av_channel_layout_compare, (const AVChannelLayout* a, const AVChannelLayout* b), (a, b)) \
    X(Util, int, av_channel_layout_copy, (AVChannelLayout* dst, const AVChannelLayout* src), (dst, src)) \
    X(Util, void, av_channel_layout_default, (AVChannelLayout* layout, int channels), (layout, channels)) \
    X(Util, void, av_channel_layout_uninit, (AVChannelLayout* layout), (layout)) \
    X(Util, void, av_dict_free, (AVDictionary** dictionary), (dictionary)) \
    X(Util, int, av_dict_set_int, (AVDictionary** dictionary, const char* key, int64_t value, int flags), (dictionary, key, value, flags)) \
    X(Util, AVFrame*, av_frame_alloc, (void), ()) \
    X(Util, void, av_frame_free, (AVFrame** frame), (frame)) \
    X(Util, int, av_frame_get_buffer, (AVFrame* frame, int align), (frame, align)) \
    X(Util, void, av_frame_unref, (AVFrame* frame), (frame)) \
    X(Util, void, av_free, (void* pointer), (pointer)) \
    X(Util, void, av_freep, (void* pointer), (pointer)) \
    X(Util, int, av_image_copy_to_buffer, (uint8_t* dst, int dstSize, const uint8_t* const srcData[4], const int srcLinesize[4], enum AVPixelFormat format, int width, int height, int align), (dst, dstSize, srcData, srcLinesize, format, width, height, align)) \
    X(Util, int, av_image_fill_linesizes, (int linesizes[4], enum AVPixelFormat format, int width), (linesizes, format, width)) \
    X(Util, int, av_image_get_buffer_size, (enum AVPixelFormat format, int width, int height, int align), (format, width, height, align)) \
    X(Util, int, av_log_format_line2, (void* context, int level, const char* format, va_list arguments, char* line, int lineSize, int* printPrefix), (context, level, format, arguments, line, lineSize, printPrefix)) \
    X(Util, void, av_log_set_callback, (void (*callback)(void*, int, const char*, va_list)), (callback)) \
    X(Util, void*, av_malloc, (size_t size), (size)) \
    X(Util, int, av_opt_set, (void* object, const char* name, const char* value, int flags), (object, name, value, flags)) \
    X(Util, int, av_opt_set_int, (void* object, const char* name, int64_t value, int flags), (object, name, value, flags)) \
    X(Util, char*, av_strdup, (const char* text), (text)) \
    X(Util, int, av_strerror, (int error, char* buffer, size_t size), (error, buffer, size)) \
    X(Codec, AVPacket*, av_packet_alloc, (void), ()) \
    X(Codec, void, av_packet_free, (AVPacket** packet), (packet)) \
    X(Codec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec)) \
    X(Codec, const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id)) \
    X(Codec, void, avcodec_free_context, (AVCodecContext** context), (context)) \
    X(Codec, int, avcodec_open2, (AVCodecContext* context, const AVCodec* codec, AVDictionary** options), (context, codec, options)) \
    X(Codec, int, avcodec_parameters_to_context, (AVCodecContext* context, const AVCodecParameters* parameters), (context, parameters)) \
    X(Codec, int, avcodec_receive_frame, (AVCodecContext* context, AVFrame* frame), (context, frame)) \
    X(Codec, int, avcodec_send_packet, (AVCodecContext* context, const AVPacket* packet), (context, packet)) \
    X(Format, void, av_dump_format, (AVFormatContext* context, int index, const char* url, int isOutput), (context, index, url, isOutput)) \
    X(Format, int, av_find_best_stream, (AVFormatContext* context, enum AVMediaType type, int wanted, int related, const AVCodec** decoder, int flags), (context, type, wanted, related, decoder, flags)) \
    X(Format, const AVInputFormat*, av_find_input_format, (const char* shortName), (shortName)) \
    X(Format, void, av_format_inject_global_side_data, (AVFormatContext* context), (context)) \
    X(Format, int, av_read_frame, (AVFormatContext* context, AVPacket* packet), (context, packet)) \
    X(Format, AVFormatContext*, avformat_alloc_context, (void), ()) \
    X(Format, void, avformat_close_input, (AVFormatContext** context), (context)) \
    X(Format, int, avformat_find_stream_info, (AVFormatContext* context, AVDictionary** options), (context, options)) \
    X(Format, int, avformat_open_input, (AVFormatContext** context, const char* url, const AVInputFormat* format, AVDictionary** options), (context, url, format, options)) \
    X(Format, int, avformat_seek_file, (AVFormatContext* context, int stream, int64_t minTs, int64_t ts, int64_t maxTs, int flags), (context, stream, minTs, ts, maxTs, flags)) \
    X(Format, AVIOContext*, avio_alloc_context, (unsigned char* buffer, int bufferSize, int writeFlag, void* opaque, int (*readPacket)(void*, uint8_t*, int), int (*writePacket)(void*, uint8_t*, int), int64_t (*seek)(void*, int64_t, int)), (buffer, bufferSize, writeFlag, opaque, readPacket, writePacket, seek)) \
    X(Format, void, avio_context_free, (AVIOContext** context), (context)) \
    X(Resample, int, swr_alloc_set_opts2, (struct SwrContext** context, AVChannelLayout* outLayout, enum AVSampleFormat outFormat, int outRate, AVChannelLayout* inLayout, enum AVSampleFormat inFormat, int inRate, int logOffset, void* logContext), (context, outLayout, outFormat, outRate, inLayout, inFormat, inRate, logOffset, logContext)) \
    X(Resample, int, swr_convert, (struct SwrContext* context, uint8_t** out, int outCount, const uint8_t** in, int inCount), (context, out, outCount, in, inCount)) \
    X(Resample, void, swr_free, (struct SwrContext** context), (context)) \
    X(Resample, int, swr_get_out_samples, (struct SwrContext* context, int inSamples), (context, inSamples)) \
    X(Resample, int, swr_init, (struct SwrContext* context), (context)) \
    X(Scale, void, sws_freeContext, (struct SwsContext* context), (context)) \
    X(Scale, struct SwsContext*, sws_getContext, (int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH, enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter, SwsFilter* dstFilter, const double* param), (srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param)) \
    X(Scale, int, sws_scale, (struct SwsContext* context, const uint8_t* const srcSlice[], const int srcStride[], int srcSliceY, int srcSliceH, uint8_t* const dst[], const int dstStride[]), (context, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride))

// One enumerator per row of the table above, in the same order as kFFmpegFunctionNames, so a
// single number serves as index for the name and for the address: av_channel_layout_compare is 0,
// av_channel_layout_copy is 1. Count comes after the last row and therefore equals the number of
// functions. The enum is scoped, which keeps its enumerators apart from the functions of the same
// names.
enum class FFmpegFunction {
#define ZORVEK_FFMPEG_ENUMERATE(library, result, name, parameters, arguments) name,
    ZORVEK_FFMPEG_FUNCTIONS(ZORVEK_FFMPEG_ENUMERATE)
#undef ZORVEK_FFMPEG_ENUMERATE
    Count
};

struct FFmpegFunctionName
{
    // Also the index of the library's handle while the functions are looked up.
    FFmpegLibrary library;
    const char* name;
};

// Generated from the same table as FFmpegFunction; the lookup relies on both having the same
// order.
constexpr FFmpegFunctionName kFFmpegFunctionNames[] = {
#define ZORVEK_FFMPEG_NAME(library, result, name, parameters, arguments) {FFmpegLibrary::library, #name},
    ZORVEK_FFMPEG_FUNCTIONS(ZORVEK_FFMPEG_NAME)
#undef ZORVEK_FFMPEG_NAME
};

// Where the libraries are looked up: the loader's own search, or, for tests
// of a machine without them, the directory the environment names.
QByteArray ffmpegPath(FFmpegLibrary library)
{
#if ZORVEK_TEST_FFMPEG_DIRECTORY
    // Compiled in only when the test macro is set, so other builds don't read the variable. An
    // unset or empty variable falls through to the plain name.
    const QByteArray directory = qgetenv("ZORVEK_TEST_FFMPEG_DIR");
    if (!directory.isEmpty())
        return directory + '/' + ffmpegSoname(library);
#endif
    // A name without a slash makes dlopen search the loader's usual places, whereas the directory
    // form above is taken as a path.
    return ffmpegSoname(library);
}

// The text in what must hold %1 for the library's file name and %2 for the loader's message. The
// message comes from dlerror, which may return null, hence the fallback wording.
void reportFFmpegUnavailable(const QString& what, FFmpegLibrary library, const char* error)
{
    qCWarning(lcFFmpegLibraries).noquote()
        << QStringLiteral("FFmpeg is unavailable: ")
               + what.arg(QLatin1String(ffmpegSoname(library)), QString::fromLocal8Bit(error ? error : "unknown error"));
}

// The libraries and every function, opened and looked up together on the
// first call of any (once for every thread: the player decodes on threads of
// its own). A library that is missing or broken, or lacks a function, leaves
// them all unavailable: one line says which and why, and the program goes on
// without media.
struct FFmpegFunctions
{
    // A default-made object therefore means unavailable, which is what the failure paths return.
    bool available = false;
    // Indexed by FFmpegFunction; to be read only when available is true.
    std::array<void*, size_t(FFmpegFunction::Count)> addresses{};
};

// Does the loading on the first call and returns the same object from then on, so the first use of
// FFmpeg anywhere bears the cost of opening the libraries.
const FFmpegFunctions& ffmpegFunctions()
{
    // A local static is initialised once, and other threads that arrive meanwhile wait for it.
    // Failure is kept just like success: libraries installed later aren't noticed until the
    // program restarts. The lambda must not call any of the forwarded functions, since they come
    // back here and entering the initialisation again on the same thread is undefined.
    static const FFmpegFunctions functions = [] {
        FFmpegFunctions opened;
        // One slot for each FFmpegLibrary value, so a sixth library needs a larger array. The
        // handles are dropped without dlclose on purpose of validity: the stored addresses hold
        // only while the libraries remain loaded.
        std::array<void*, 5> handles{};
        for (size_t i = 0; i < opened.addresses.size(); ++i) {
            const FFmpegFunctionName& function = kFFmpegFunctionNames[i];
            // A reference into the array, so the first function of a library opens it and the
            // later ones reuse the handle. The av_channel_layout_compare row opens Util, for
            // example, and the rows after it go straight to dlsym until the first Codec row.
            void*& handle = handles[size_t(function.library)];
            if (!handle) {
                // RTLD_NOW resolves the library's undefined functions at once, so a broken
                // dependency shows up here, where it can be reported, and not in the middle of
                // playback. RTLD_LOCAL keeps its symbols from serving libraries that are loaded
                // later.
                handle = dlopen(ffmpegPath(function.library).constData(), RTLD_NOW | RTLD_LOCAL);
                if (!handle) {
                    reportFFmpegUnavailable(QStringLiteral("%1 cannot be opened: %2"), function.library, dlerror());
                    // A fresh object, not the partly filled one: addresses already found are
                    // discarded, so callers see either the full set or nothing.
                    return FFmpegFunctions();
                }
                qCDebug(lcFFmpegLibraries) << "opened" << ffmpegSoname(function.library);
            }
            // Clears any older error, so that the text read after a failed dlsym belongs to this
            // lookup.
            dlerror();
            opened.addresses[i] = dlsym(handle, function.name);
            if (!opened.addresses[i]) {
                // Only the function name is put in here; %1 and %2 stay in the text for
                // reportFFmpegUnavailable to fill.
                const QString what = QStringLiteral("%1 has no ") + QLatin1String(function.name) + QStringLiteral(": %2");
                reportFFmpegUnavailable(what, function.library, dlerror());
                return FFmpegFunctions();
            }
        }
        // Set after the last lookup has succeeded, which is why the forwarders test this one flag
        // and no single address.
        opened.available = true;
        return opened;
    }();
    return functions;
}

// What a function answers when FFmpeg is unavailable: its own failure.
template <typename Result>
Result ffmpegUnavailable()
{
    // Picked at compile time from the result type: nothing for void, null for a pointer, a
    // negative error code for a number. So avcodec_find_decoder would give null and avcodec_open2
    // a negative value, both of which AudioDecoder::onInit treats as failures.
    if constexpr (std::is_void_v<Result>)
        return;
    else if constexpr (std::is_pointer_v<Result>)
        return nullptr;
    else
        return AVERROR(ENOSYS);
}

} // namespace

bool FFmpegLibraries::available()
{
    // Asking is enough to load the libraries if nothing has done so yet; after that the answer
    // doesn't change.
    return ffmpegFunctions().available;
}

// The library's function; the compiler checks each against the library's own
// declaration.
#define ZORVEK_FFMPEG_FORWARD(library, result, name, parameters, arguments)                                \
    result name parameters                                                                                \
    {                                                                                                      \
        const FFmpegFunctions& functions = ffmpegFunctions();                                             \
        if (!functions.available)                                                                          \
            return ffmpegUnavailable<result>();                                                            \
        return reinterpret_cast<decltype(&::name)>(functions.addresses[size_t(FFmpegFunction::name)]) arguments; \
    }

extern "C" {
// Defines one function with C linkage per table row, so a call such as avcodec_send_packet in
// AudioDecoder lands here: it fetches the shared table, takes the address in the slot of that name
// and passes the arguments on. decltype(&::name) takes the pointer type from the FFmpeg header. An
// FFmpeg function without a row has no definition in the program and fails at link time; adding
// the row is enough, as the enum, the names and the forwarder all grow from it.
ZORVEK_FFMPEG_FUNCTIONS(ZORVEK_FFMPEG_FORWARD)
} // extern "C"

#undef ZORVEK_FFMPEG_FORWARD
#undef ZORVEK_FFMPEG_FUNCTIONS
#undef ZORVEK_FFMPEG_SONAME
#undef ZORVEK_FFMPEG_SONAME_
