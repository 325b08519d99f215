#include "preview/FilmFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kIoBufferBytes = 64 * 1024;
// What the first frame may cost: the container's headers (a long film's index runs to a few
// megabytes) and the first packets; a damaged film gives up there.
constexpr uint64_t kMaxBytesRead = 64ull << 20;
constexpr int kMaxPackets = 2000;
constexpr int64_t kProbeBytes = 1 << 20;
// Largest frame decoded: 8K video is 33 megapixels.
constexpr int64_t kMaxFramePixels = 64ll * 1000 * 1000;
// The containers the films we carve come in.
constexpr const char* kFormats = "mov,avi";

// FFmpeg's messages are not printed; an error met during a decode on this thread is kept
// for that decode's message.
thread_local std::string* t_firstError = nullptr;

void KeepErrors(void* context, int level, const char* format, va_list args)
{
    if (level > AV_LOG_ERROR || t_firstError == nullptr || !t_firstError->empty())
        return;
    char line[512];
    int printPrefix = 0;
    av_log_format_line2(context, level, format, args, line, sizeof line, &printPrefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    *t_firstError = text;
}

void InitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        av_log_set_callback(KeepErrors);
    });
}

// Routes this thread's FFmpeg errors to `error` while it lives.
class CErrorCapture {
public:
    explicit CErrorCapture(std::string& error) : m_previous(t_firstError) { t_firstError = &error; }
    ~CErrorCapture() { t_firstError = m_previous; }
    CErrorCapture(const CErrorCapture&) = delete;
    CErrorCapture& operator=(const CErrorCapture&) = delete;

private:
    std::string* m_previous;
};

// "what (FFmpeg's text for code)", built by appending (GCC 12 warns wrongly on "x" + string).
std::string Because(const char* what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    std::string out(what);
    out.append(" (").append(text).append(")");
    return out;
}

// The reader behind FFmpeg's I/O: the item source, a position, and a budget.
struct SIoState {
    const SItemSource* source = nullptr;
    uint64_t position = 0;
    uint64_t bytesRead = 0;
    bool overBudget = false;
};

int ReadPacket(void* opaque, uint8_t* buffer, int size)
{
    auto* io = static_cast<SIoState*>(opaque);
    if (size <= 0 || io->position >= io->source->size)
        return AVERROR_EOF;
    if (io->bytesRead >= kMaxBytesRead) {
        io->overBudget = true;
        return AVERROR_EOF;
    }
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(size), io->source->size - io->position));
    if (!io->source->read(io->position, buffer, n))
        return AVERROR(EIO);
    io->position += n;
    io->bytesRead += n;
    return static_cast<int>(n);
}

int64_t Seek(void* opaque, int64_t offset, int whence)
{
    auto* io = static_cast<SIoState*>(opaque);
    const auto size = static_cast<int64_t>(std::min<uint64_t>(io->source->size, INT64_MAX));
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return size;
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<int64_t>(io->position);
    else if (whence == SEEK_END)
        base = size;
    else if (whence != SEEK_SET)
        return AVERROR(EINVAL);
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0)
        return AVERROR(EINVAL);
    io->position = static_cast<uint64_t>(base + offset);
    return base + offset;
}

// A film names no other file to open.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

struct SIoFree {
    void operator()(AVIOContext* io) const
    {
        av_freep(&io->buffer);  // FFmpeg may have replaced the buffer it was given
        avio_context_free(&io);
    }
};
struct SFormatClose {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct SCodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SPacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SFrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SScaleFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SAvFree {
    void operator()(uint8_t* p) const { av_free(p); }
};

// The smallest size of the frame's shape that still covers the target.
void CoveringSize(uint32_t w, uint32_t h, const SPictureTarget& target, uint32_t& outW, uint32_t& outH)
{
    outW = w;
    outH = h;
    if (target.width == 0 || target.height == 0 || (w <= target.width && h <= target.height))
        return;
    const double s = std::min(1.0, std::max(double(target.width) / w, double(target.height) / h));
    outW = std::clamp<uint32_t>(static_cast<uint32_t>(std::ceil(w * s - 1e-9)), 1, w);
    outH = std::clamp<uint32_t>(static_cast<uint32_t>(std::ceil(h * s - 1e-9)), 1, h);
}

double DurationOf(const AVFormatContext* format, const AVStream* video)
{
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return double(format->duration) / AV_TIME_BASE;
    if (video != nullptr && video->duration != AV_NOPTS_VALUE && video->duration > 0)
        return double(video->duration) * av_q2d(video->time_base);
    return 0;
}

// FFmpeg's long name up to its first alternative ("H.264 / AVC / ..." gives "H.264"), else its
// short one.
std::string CodecName(AVCodecID id)
{
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
    if (descriptor == nullptr || descriptor->long_name == nullptr || *descriptor->long_name == '\0')
        return avcodec_get_name(id);
    const std::string name = descriptor->long_name;
    return name.substr(0, name.find(" / "));
}

bool ScaleFrame(const AVFrame* frame, const SPictureTarget& target, uint32_t warnings, CPicture& picture,
                std::string& error)
{
    const auto w = static_cast<uint32_t>(frame->width), h = static_cast<uint32_t>(frame->height);
    uint32_t outW = 0, outH = 0;
    CoveringSize(w, h, target, outW, outH);
    // Area averaging for the reduction; chroma taken at full resolution and rounded
    // accurately, so that colours match a JPEG decode of the same frame.
    std::unique_ptr<SwsContext, SScaleFree> scale(
        sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), int(outW), int(outH),
                       AV_PIX_FMT_RGB24, SWS_AREA | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
    if (!scale) {
        error = "the frame's pixel format cannot be converted";
        return false;
    }
    // libswscale writes whole aligned rows: its own buffer, then packed rows.
    uint8_t* planes[4] = {};
    int strides[4] = {};
    if (av_image_alloc(planes, strides, int(outW), int(outH), AV_PIX_FMT_RGB24, 64) < 0) {
        error = "no memory for the frame";
        return false;
    }
    std::unique_ptr<uint8_t, SAvFree> owned(planes[0]);
    if (sws_scale(scale.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) != int(outH)) {
        error = "the frame could not be scaled";
        return false;
    }
    SDecodedPixels decoded;
    decoded.rgb.resize(uint64_t{outW} * outH * 3);
    for (uint32_t y = 0; y < outH; ++y)
        std::memcpy(&decoded.rgb[uint64_t{y} * outW * 3], planes[0] + int64_t{y} * strides[0], uint64_t{outW} * 3);
    decoded.pixelWidth = outW;
    decoded.pixelHeight = outH;
    decoded.width = w;
    decoded.height = h;
    decoded.warnings = warnings;
    return picture.Adopt(std::move(decoded));
}

// Reads packets of `videoIndex` into the decoder until it gives a frame, within the budget.
// Returns 0 with a frame, or the last error.
int FirstFrame(AVFormatContext* format, AVCodecContext* codec, int videoIndex, AVFrame* frame, uint32_t& errors)
{
    std::unique_ptr<AVPacket, SPacketFree> packet(av_packet_alloc());
    if (!packet)
        return AVERROR(ENOMEM);
    for (int packets = 0; packets < kMaxPackets; ++packets) {
        const int read = av_read_frame(format, packet.get());
        if (read < 0) {  // the end: what the decoder still holds
            avcodec_send_packet(codec, nullptr);
            const int got = avcodec_receive_frame(codec, frame);
            return got == 0 ? 0 : read;
        }
        if (packet->stream_index == videoIndex) {
            if (avcodec_send_packet(codec, packet.get()) < 0)
                ++errors;  // a damaged packet: the next may decode
            av_packet_unref(packet.get());
            const int got = avcodec_receive_frame(codec, frame);
            if (got == 0)
                return 0;
            if (got != AVERROR(EAGAIN))
                ++errors;
        } else {
            av_packet_unref(packet.get());
        }
    }
    return AVERROR_INVALIDDATA;
}

}  // namespace

bool DecodeFilmFrame(const SItemSource& source, const SPictureTarget& target, CPicture& picture, SFilmInfo& info)
{
    picture = CPicture();
    info = SFilmInfo();
    if (!source.read || source.size == 0) {
        info.error = "no data";
        return false;
    }
    InitOnce();
    std::string logged;
    CErrorCapture capture(logged);
    auto fail = [&](const std::string& what) {
        info.error = logged.empty() ? what : what + ": " + logged;
        return false;
    };

    SIoState state;
    state.source = &source;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    if (buffer == nullptr)
        return fail("no memory");
    std::unique_ptr<AVIOContext, SIoFree> io(
        avio_alloc_context(buffer, kIoBufferBytes, 0, &state, ReadPacket, nullptr, Seek));
    if (!io) {
        av_free(buffer);
        return fail("no memory");
    }
    AVFormatContext* rawFormat = avformat_alloc_context();
    if (rawFormat == nullptr)
        return fail("no memory");
    rawFormat->pb = io.get();
    rawFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
    rawFormat->probesize = kProbeBytes;
    rawFormat->io_open = RefuseOpen;
    rawFormat->format_whitelist = av_strdup(kFormats);
    // On failure avformat_open_input frees the context itself.
    if (const int opened = avformat_open_input(&rawFormat, nullptr, nullptr, nullptr); opened < 0)
        return fail(Because("not a film that can be read", opened));
    std::unique_ptr<AVFormatContext, SFormatClose> format(rawFormat);

    const int videoIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVStream* video = videoIndex >= 0 ? format->streams[videoIndex] : nullptr;
    info.durationSeconds = DurationOf(format.get(), video);
    if (video == nullptr)
        return fail("no video stream");
    info.width = static_cast<uint32_t>(std::max(video->codecpar->width, 0));
    info.height = static_cast<uint32_t>(std::max(video->codecpar->height, 0));
    info.codec = CodecName(video->codecpar->codec_id);
    // Only the video's packets are read.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = int(i) == videoIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    const AVCodec* decoder = avcodec_find_decoder(video->codecpar->codec_id);
    if (decoder == nullptr)
        return fail(std::string("no decoder for its video: ").append(avcodec_get_name(video->codecpar->codec_id)));
    std::unique_ptr<AVCodecContext, SCodecFree> codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), video->codecpar) < 0)
        return fail("no memory");
    codec->thread_count = 1;  // the callers decode several items at once
    codec->max_pixels = kMaxFramePixels;
    if (const int opened = avcodec_open2(codec.get(), decoder, nullptr); opened < 0)
        return fail(Because("its video decoder did not start", opened));

    std::unique_ptr<AVFrame, SFrameFree> frame(av_frame_alloc());
    if (!frame)
        return fail("no memory");
    uint32_t errors = 0;
    if (const int got = FirstFrame(format.get(), codec.get(), videoIndex, frame.get(), errors); got != 0) {
        if (state.overBudget)
            return fail("no frame within the data a first frame may take");
        if (got == AVERROR_EOF)
            return fail("no frame before the data ends");
        return fail(Because("no frame decoded", got));
    }
    if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0)
        ++errors;
    if (frame->width <= 0 || frame->height <= 0 || int64_t{frame->width} * frame->height > kMaxFramePixels)
        return fail("a frame of no size");
    if (info.width == 0 || info.height == 0) {  // the size was only in the video's own data
        info.width = static_cast<uint32_t>(frame->width);
        info.height = static_cast<uint32_t>(frame->height);
    }
    std::string scaleError;
    if (!ScaleFrame(frame.get(), target, errors, picture, scaleError))
        return fail(scaleError);
    return true;
}
