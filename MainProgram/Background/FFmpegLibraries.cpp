/*
 * Defines functions under FFmpeg's own names and C linkage, so that code calling FFmpeg binds to
 * these forwarders instead of needing the libraries at link time. The first lookup opens the four
 * libraries through handles(), and the result is shared by the whole process from then on. load()
 * must answer true before decoding starts, because a forwarder with a result to return aborts the
 * process when its function cannot be found. The forwarders for releasing calls turn into no-ops
 * in that case. Each forwarder keeps the pointer it found, so later calls cost one indirect call
 * and no lookup by name.
 */
#include "Background/FFmpegLibraries.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <QDebug>

#include <cstdlib>
#include <dlfcn.h>

namespace {

// The values index both kFileNames and Handles::library, so the order here and the order of the
// file names must stay the same. LibraryCount comes last and gives both arrays their length.
enum Library { Util, Codec, Format, Scale, LibraryCount };

// Two steps are needed because # does not expand its operand: the outer macro expands the version
// macro first, and the inner one quotes the result. With a major of 59 the entry becomes
// "libavutil.so." "59", which the compiler joins to "libavutil.so.59"; a single step would quote
// the macro's name instead.
#define VELDMARK_STRINGIFY2(x) #x
#define VELDMARK_STRINGIFY(x) VELDMARK_STRINGIFY2(x)

// The major versions the decoder was compiled against: another major has another ABI.
constexpr const char *kFileNames[LibraryCount] = {
    "libavutil.so." VELDMARK_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libavcodec.so." VELDMARK_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." VELDMARK_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    "libswscale.so." VELDMARK_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
};

struct Handles
{
    // An entry stays null when its library could not be opened; symbol() relies on that.
    void *library[LibraryCount] = {};
    bool complete = false;
};

// Initialisation of a local static runs once even when several threads arrive together; the others
// wait for it. The handles are not closed here, so function pointers kept by the forwarders stay
// valid.
const Handles &handles()
{
    static const Handles opened = [] {
        Handles result;
        // Starts out true and is lowered by any failure. The loop goes on after one, so the log
        // names each library that is missing, not just the first.
        result.complete = true;
        for (int index = 0; index < LibraryCount; ++index) {
            // RTLD_NOW resolves the library's undefined functions here, so a broken dependency
            // fails the open instead of ending the process at some later call. RTLD_LOCAL keeps
            // the library's names out of the lookup for libraries loaded afterwards.
            result.library[index] = dlopen(kFileNames[index], RTLD_NOW | RTLD_LOCAL);
            if (!result.library[index]) {
                // dlerror() describes the latest failure and clears it, so it has to be read
                // before another dl call is made.
                qWarning().noquote() << "[FFmpegVideoDecoder] cannot load" << kFileNames[index] << ":" << dlerror();
                result.complete = false;
            }
        }
        return result;
    }();
    return opened;
}

// Null means either that the library did not open or that it lacks the function. Searching through
// the library's own handle finds the real function and not the forwarder of the same name. The
// first call from anywhere, a releasing forwarder included, opens the libraries.
void *symbol(Library library, const char *name)
{
    void *handle = handles().library[library];
    return handle ? dlsym(handle, name) : nullptr;
}

// Called only after load() said yes; a missing function then is a broken installation.
void *required(Library library, const char *name)
{
    void *found = symbol(library, name);
    if (!found) {
        qCritical().noquote() << "[FFmpegVideoDecoder] missing function" << name;
        // Returning null would make the forwarder call through a null pointer, so the process ends
        // here with the function's name in the log.
        std::abort();
    }
    return found;
}

} // namespace

// Each forwarder looks its function up once and calls it.
#define VELDMARK_FORWARD(library, result, name, parameters, arguments)                                      \
    extern "C" result name parameters                                                                      \
    {                                                                                                      \
        static const auto function = reinterpret_cast<decltype(&::name)>(required(library, #name));        \
        return function arguments;                                                                         \
    }

// The releasing functions are also called by a run that never got the libraries (its
// resources all null): without the library there is nothing to release.
#define VELDMARK_FORWARD_RELEASE(library, name, parameters, arguments)                                      \
    extern "C" void name parameters                                                                        \
    {                                                                                                      \
        static const auto function = reinterpret_cast<decltype(&::name)>(symbol(library, #name));          \
        if (function)                                                                                      \
            function arguments;                                                                            \
    }

// Parameters and arguments are each wrapped in parentheses so that their commas do not split the
// macro's arguments. The FFmpeg headers declare the same functions, so a signature that differs
// from the installed header fails to compile. A function added here also needs an entry in the
// table in load().
VELDMARK_FORWARD_RELEASE(Util, av_dict_free, (AVDictionary **m), (m))
VELDMARK_FORWARD(Util, int, av_dict_set, (AVDictionary **pm, const char *key, const char *value, int flags),
                 (pm, key, value, flags))
VELDMARK_FORWARD(Util, AVFrame *, av_frame_alloc, (void), ())
VELDMARK_FORWARD(Util, AVFrame *, av_frame_clone, (const AVFrame *frame), (frame))
VELDMARK_FORWARD(Util, int, av_frame_get_buffer, (AVFrame *frame, int align), (frame, align))
VELDMARK_FORWARD(Util, int, av_frame_is_writable, (AVFrame *frame), (frame))
VELDMARK_FORWARD_RELEASE(Util, av_frame_free, (AVFrame **frame), (frame))
VELDMARK_FORWARD_RELEASE(Util, av_frame_unref, (AVFrame *frame), (frame))
VELDMARK_FORWARD_RELEASE(Util, av_free, (void *ptr), (ptr))
VELDMARK_FORWARD(Util, int, av_image_get_buffer_size, (enum AVPixelFormat format, int width, int height, int align),
                 (format, width, height, align))
VELDMARK_FORWARD(Util, void *, av_malloc, (size_t size), (size))
VELDMARK_FORWARD(Util, const AVPixFmtDescriptor *, av_pix_fmt_desc_get, (enum AVPixelFormat format), (format))

VELDMARK_FORWARD(Codec, AVPacket *, av_packet_alloc, (void), ())
VELDMARK_FORWARD_RELEASE(Codec, av_packet_free, (AVPacket **packet), (packet))
VELDMARK_FORWARD_RELEASE(Codec, av_packet_unref, (AVPacket *packet), (packet))
VELDMARK_FORWARD(Codec, AVCodecContext *, avcodec_alloc_context3, (const AVCodec *codec), (codec))
VELDMARK_FORWARD_RELEASE(Codec, avcodec_flush_buffers, (AVCodecContext *context), (context))
VELDMARK_FORWARD_RELEASE(Codec, avcodec_free_context, (AVCodecContext **context), (context))
VELDMARK_FORWARD(Codec, int, avcodec_open2, (AVCodecContext *context, const AVCodec *codec, AVDictionary **options),
                 (context, codec, options))
VELDMARK_FORWARD(Codec, int, avcodec_parameters_to_context, (AVCodecContext *context, const AVCodecParameters *parameters),
                 (context, parameters))
VELDMARK_FORWARD(Codec, int, avcodec_receive_frame, (AVCodecContext *context, AVFrame *frame), (context, frame))
VELDMARK_FORWARD(Codec, int, avcodec_send_packet, (AVCodecContext *context, const AVPacket *packet), (context, packet))

VELDMARK_FORWARD(Format, int, av_find_best_stream,
                 (AVFormatContext *input, enum AVMediaType type, int wanted, int related, const AVCodec **decoder,
                  int flags),
                 (input, type, wanted, related, decoder, flags))
VELDMARK_FORWARD(Format, int, av_read_frame, (AVFormatContext *input, AVPacket *packet), (input, packet))
VELDMARK_FORWARD(Format, int, av_seek_frame, (AVFormatContext *input, int stream, int64_t timestamp, int flags),
                 (input, stream, timestamp, flags))
VELDMARK_FORWARD(Format, AVFormatContext *, avformat_alloc_context, (void), ())
VELDMARK_FORWARD_RELEASE(Format, avformat_close_input, (AVFormatContext **input), (input))
VELDMARK_FORWARD(Format, int, avformat_find_stream_info, (AVFormatContext *input, AVDictionary **options),
                 (input, options))
VELDMARK_FORWARD(Format, int, avformat_open_input,
                 (AVFormatContext **input, const char *url, const AVInputFormat *format, AVDictionary **options),
                 (input, url, format, options))

VELDMARK_FORWARD_RELEASE(Scale, sws_freeContext, (struct SwsContext *context), (context))
VELDMARK_FORWARD(Scale, struct SwsContext *, sws_getContext,
                 (int sourceWidth, int sourceHeight, enum AVPixelFormat sourceFormat, int width, int height,
                  enum AVPixelFormat format, int flags, SwsFilter *sourceFilter, SwsFilter *filter,
                  const double *parameters),
                 (sourceWidth, sourceHeight, sourceFormat, width, height, format, flags, sourceFilter, filter,
                  parameters))
VELDMARK_FORWARD(Scale, int, sws_scale,
                 (struct SwsContext *context, const uint8_t *const source[], const int sourceStride[], int sliceY,
                  int sliceHeight, uint8_t *const target[], const int targetStride[]),
                 (context, source, sourceStride, sliceY, sliceHeight, target, targetStride))

bool FFmpegLibraries::load()
{
    // The answer is kept for the life of the process: after a failure, installing the libraries
    // has no effect until a restart.
    static const bool loaded = [] {
        if (!handles().complete)
            return false;
        // Every function the forwarders above reach, so that a run never starts half-served.
        static const struct {
            // Kept by hand alongside the forwarders. A function left out here would let load()
            // return true and, if missing from its library, abort at its first call. The releasing
            // functions are listed too, since their forwarders would otherwise skip the call
            // silently and leak.
            Library library;
            const char *name;
        } kFunctions[] = {
            {Util, "av_dict_free"}, {Util, "av_dict_set"}, {Util, "av_frame_alloc"}, {Util, "av_frame_clone"},
            {Util, "av_frame_get_buffer"}, {Util, "av_frame_is_writable"}, {Util, "av_frame_free"},
            {Util, "av_frame_unref"}, {Util, "av_free"}, {Util, "av_image_get_buffer_size"}, {Util, "av_malloc"},
            {Util, "av_pix_fmt_desc_get"}, {Codec, "av_packet_alloc"}, {Codec, "av_packet_free"},
            {Codec, "av_packet_unref"}, {Codec, "avcodec_alloc_context3"}, {Codec, "avcodec_flush_buffers"},
            {Codec, "avcodec_free_context"}, {Codec, "avcodec_open2"}, {Codec, "avcodec_parameters_to_context"},
            {Codec, "avcodec_receive_frame"}, {Codec, "avcodec_send_packet"}, {Format, "av_find_best_stream"},
            {Format, "av_read_frame"}, {Format, "av_seek_frame"}, {Format, "avformat_alloc_context"},
            {Format, "avformat_close_input"}, {Format, "avformat_find_stream_info"},
            {Format, "avformat_open_input"}, {Scale, "sws_freeContext"}, {Scale, "sws_getContext"},
            {Scale, "sws_scale"},
        };
        for (const auto &function : kFunctions) {
            // Stops at the first function not found, so the log names one even if more are
            // missing.
            if (!symbol(function.library, function.name)) {
                qWarning().noquote() << "[FFmpegVideoDecoder] missing function" << function.name;
                return false;
            }
        }
        return true;
    }();
    return loaded;
}
