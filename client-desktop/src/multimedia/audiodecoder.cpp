/*
 * Decodes compressed audio packets into timed records of interleaved 32-bit float samples. onInit
 * opens a codec for a stream; pushPacket then queues a packet and emits process, which leads to
 * onProcess. That decodes the packet at the head of the queue, converts its frames and stores them
 * until takeFrames collects them. The mutex covers only the packet and frame queues, while the
 * codec, resampler and timing fields are used without it. Processing before a successful onInit is
 * an error.
 */
#include "audiodecoder.h"

#include "ffmpegutils.h"

#include <QLoggingCategory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace {

Q_LOGGING_CATEGORY(lcAudioDecoder, "app.AudioDecoder", QtWarningMsg)

} // namespace

AudioDecoder::AudioDecoder(QObject* parent) : MultimediaThreadWorker(parent)
{
    qRegisterMetaType<AudioDecoder::Frame>("AudioDecoder::Frame");
    // The signals go to the object's own slots, so emitting them from another thread runs the work
    // on the thread this object lives in.
    connect(this, &AudioDecoder::init, this, &AudioDecoder::onInit);
    connect(this, &AudioDecoder::process, this, &AudioDecoder::onProcess);
}

AudioDecoder::~AudioDecoder()
{
    // A layout can own heap memory, which the smart pointers of the other fields don't cover.
    av_channel_layout_uninit(&m_resamplerLayout);
}

void AudioDecoder::pushPacket(const QSharedPointer<AVPacket>& packet)
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_packets.append(packet);
    }
    // Emitted after the lock is released: onProcess takes the same non-recursive mutex and would
    // deadlock if it were called directly.
    emit process();
}

int AudioDecoder::inQueueCount() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_packets.size();
}

QList<AudioDecoder::Frame> AudioDecoder::takeFrames()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    QList<Frame> frames;
    // The swap empties the shared list without copying records under the lock.
    frames.swap(m_frames);
    return frames;
}

bool AudioDecoder::removePacket(const QSharedPointer<AVPacket>& packet)
{
    bool empty = false;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        // The head may have changed while the packet was being decoded, for instance through
        // flush(); then nothing is removed and no signal is sent.
        if (m_packets.isEmpty() || m_packets.first() != packet)
            return false;
        m_packets.removeFirst();
        empty = m_packets.isEmpty();
    }
    if (empty)
        emit inQueueEmpty();
    return true;
}

// Empties the two queues only; what the codec holds internally stays until reset().
void AudioDecoder::flush()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_packets.clear();
    m_frames.clear();
}

void AudioDecoder::reset()
{
    setState(Idle);
    flush();
    m_codec = nullptr;
    m_nextStartTime = 0;
    m_codecContext.reset();
    m_resampler.reset();
    // Leaves the layout blank, so the destructor can release it once more without harm.
    av_channel_layout_uninit(&m_resamplerLayout);
    m_resamplerFormat = AV_SAMPLE_FMT_NONE;
    m_resamplerRate = 0;
}

void AudioDecoder::onInit(AVStream* stream)
{
    const InitScope scope(this);
    reset();
    if (!stream) {
        fail(lcAudioDecoder(), "onInit", "Audio stream is not set.");
        return;
    }
    const AVCodecParameters* parameters = stream->codecpar;
    if (!parameters || parameters->codec_type != AVMEDIA_TYPE_AUDIO) {
        fail(lcAudioDecoder(), "onInit", "Stream is not valid format.");
        return;
    }
    // Zero channels or a zero rate pass here, since a header may not know them yet;
    // frameWithinLimits refuses them once a frame has been decoded.
    if (parameters->ch_layout.nb_channels > FFmpegUtils::kMaxChannels || parameters->sample_rate < 0
        || parameters->sample_rate > FFmpegUtils::kMaxSampleRate) {
        fail(lcAudioDecoder(), "onInit", "Audio stream is out of the supported range.");
        return;
    }
    m_codec = avcodec_find_decoder(parameters->codec_id);
    if (!m_codec) {
        fail(lcAudioDecoder(), "onInit", "Audio codec not found.");
        return;
    }
    m_codecContext = FFmpegUtils::makeCodecContext(m_codec);
    if (!m_codecContext) {
        fail(lcAudioDecoder(), "onInit", "Audio codec context allocation failed.");
        return;
    }
    const int result = avcodec_parameters_to_context(m_codecContext.data(), parameters);
    if (result < 0) {
        fail(lcAudioDecoder(), "onInit", "Audio codec context set parameters failed:", result);
        return;
    }
    // Packet timestamps count in the stream's time base, which the codec can't learn from the
    // parameters alone.
    m_codecContext->pkt_timebase = stream->time_base;
    // Comes before avcodec_open2, which acts on the settings it finds in the context.
    if (!FFmpegUtils::limitDecoder(m_codecContext.data())) {
        fail(lcAudioDecoder(), "onInit", "Audio codec limits not set.");
        return;
    }
    if (avcodec_open2(m_codecContext.data(), m_codec, nullptr) != 0) {
        fail(lcAudioDecoder(), "onInit", "Audio codec context not opened!");
        return;
    }
    setStream(stream);
    setState(Ready);
}

// Checked for each frame, as a stream can change its format after the header was accepted. The
// caps also bound the buffer that resampleFrame sizes from samples and channels.
bool AudioDecoder::frameWithinLimits(const AVFrame* frame)
{
    if (frame->ch_layout.nb_channels <= 0 || frame->ch_layout.nb_channels > FFmpegUtils::kMaxChannels
        || frame->sample_rate <= 0 || frame->sample_rate > FFmpegUtils::kMaxSampleRate || frame->nb_samples < 0
        || frame->nb_samples > FFmpegUtils::kMaxFrameSamples) {
        fail(lcAudioDecoder(), "onProcess", "Audio frame is out of the supported range.");
        return false;
    }
    return true;
}

void AudioDecoder::onProcess()
{
    if (state() == Idle) {
        fail(lcAudioDecoder(), "onProcess", "Calling in insufficient state.");
        return;
    }
    // Process signals still waiting after a failure end here without another report.
    if (state() == Error)
        return;

    // The shared pointer keeps the packet alive while it is decoded without the lock, even if
    // flush() clears the queue meanwhile. The packet stays at the head until its first record is
    // stored or the codec asks for more.
    QSharedPointer<AVPacket> packet;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        if (m_packets.isEmpty())
            return;
        packet = m_packets.first();
    }

    // The loop below reads until the codec answers EAGAIN, which leaves it able to accept the next
    // packet here.
    int result = avcodec_send_packet(m_codecContext.data(), packet.data());
    if (result != 0) {
        fail(lcAudioDecoder(), "onProcess", "Codec context error:", result);
        return;
    }

    bool produced = false;
    QSharedPointer<AVFrame> frame = FFmpegUtils::makeFrame();
    while (frame) {
        result = avcodec_receive_frame(m_codecContext.data(), frame.data());
        // The codec has used up the packet. If no record came of it, the packet is still at the
        // head and goes now; otherwise it is gone already and removePacket does nothing.
        // needMoreData is sent only when there was no record and no packet waits.
        if (result == AVERROR(EAGAIN)) {
            removePacket(packet);
            if (!produced && inQueueCount() == 0)
                emit needMoreData();
            return;
        }
        if (result < 0) {
            fail(lcAudioDecoder(), "onProcess", "Codec context error:", result);
            return;
        }
        if (!frameWithinLimits(frame.data()))
            return;
        // A frame with no samples carries nothing to play; keeping its
        // packet at the head would stall the queue.
        if (frame->nb_samples == 0) {
            av_frame_unref(frame.data());
            continue;
        }
        if (!initSwrContext(frame.data()))
            return;

        Frame record;
        record.sampleRate = frame->sample_rate;
        record.channelCount = frame->ch_layout.nb_channels;
        // A frame without a timestamp starts where the record before it ended.
        record.startTime = frame->pts == AV_NOPTS_VALUE ? m_nextStartTime : FFmpegUtils::toMilliseconds(stream(), frame->pts);
        // Without a duration the sample count decides: 1024 samples at 48000 Hz last 21.33 ms, cut
        // to 21.
        if (frame->pkt_duration > 0)
            record.endTime = record.startTime + FFmpegUtils::toMilliseconds(stream(), frame->pkt_duration);
        else
            record.endTime = record.startTime
                             + static_cast<qint64>(frame->nb_samples / static_cast<double>(frame->sample_rate) * 1000.0);
        record.data = resampleFrame(frame.data());
        if (record.data.isEmpty()) {
            av_frame_unref(frame.data());
            continue;
        }
        m_nextStartTime = record.endTime;
        // The frame is out before the queue shows empty, so the decoder
        // reads the end of the input only after the last frame.
        bool emptied = false;
        {
            std::lock_guard<std::mutex> locker(m_mutex);
            // Only the first record of a packet removes it. With three records from one packet,
            // the second and third find another head or none, so emptied stays false and
            // inQueueEmpty isn't repeated.
            if (!m_packets.isEmpty() && m_packets.first() == packet) {
                m_packets.removeFirst();
                emptied = m_packets.isEmpty();
            }
            m_frames.append(record);
        }
        emit ready();
        if (emptied)
            emit inQueueEmpty();
        produced = true;
        // A failed conversion still returns silence, so that record is delivered first and the
        // loop stops afterwards.
        if (state() == Error)
            return;
        frame = FFmpegUtils::makeFrame();
    }
}

bool AudioDecoder::initSwrContext(AVFrame* frame)
{
    if (!frame) {
        fail(lcAudioDecoder(), "initSwrContext", "Source frame is empty.");
        return false;
    }
    // A frame without a layout gets the default one for its channel count.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        // Saved first, because the uninit call clears the count.
        const int channels = frame->ch_layout.nb_channels;
        av_channel_layout_uninit(&frame->ch_layout);
        av_channel_layout_default(&frame->ch_layout, channels);
    }
    if (m_resampler && m_resamplerFormat == frame->format && m_resamplerRate == frame->sample_rate
        && av_channel_layout_compare(&m_resamplerLayout, &frame->ch_layout) == 0)
        return true;

    // A stream may change format, layout or rate mid-way: the resampler
    // follows the frames rather than the first one.
    m_resampler.reset();
    SwrContext* context = nullptr;
    // Rate and layout are the same on both sides, so only the sample format changes, to packed
    // float.
    int result = swr_alloc_set_opts2(&context, &frame->ch_layout, AV_SAMPLE_FMT_FLT, frame->sample_rate,
                                     &frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                                     frame->sample_rate, 0, nullptr);
    // Takes ownership before the result is checked, so a context left by a failed call is freed
    // too.
    if (context)
        m_resampler = QSharedPointer<SwrContext>(context, [](SwrContext* c) { swr_free(&c); });
    if (result < 0 || !context) {
        fail(lcAudioDecoder(), "initSwrContext", "Resample context allocation failed.");
        return false;
    }
    result = swr_init(context);
    if (result != 0) {
        // The format fields may still describe an earlier input; an uninitialised resampler kept
        // beside them could pass for a match on a later frame.
        m_resampler.reset();
        fail(lcAudioDecoder(), "initSwrContext", "Resample context initialization failed:", result);
        return false;
    }
    av_channel_layout_uninit(&m_resamplerLayout);
    av_channel_layout_copy(&m_resamplerLayout, &frame->ch_layout);
    m_resamplerFormat = frame->format;
    m_resamplerRate = frame->sample_rate;
    return true;
}

QByteArray AudioDecoder::resampleFrame(AVFrame* frame)
{
    if (!m_resampler) {
        fail(lcAudioDecoder(), "resampleFrame", "SWR context is empty.");
        return {};
    }
    const int channels = frame->ch_layout.nb_channels;
    // An upper bound that includes samples buffered in the resampler; the array is cut to the true
    // count after the conversion.
    const int capacity = swr_get_out_samples(m_resampler.data(), frame->nb_samples);
    if (capacity <= 0)
        return {};
    // Four bytes per float sample: 1024 samples in 2 channels take 8192 bytes.
    const qint64 bytes = static_cast<qint64>(capacity) * channels * 4;
    QByteArray data(static_cast<int>(bytes), '\0');
    // Packed output has a single plane, hence one pointer.
    uint8_t* output[] = {reinterpret_cast<uint8_t*>(data.data())};
    // extended_data also reaches the planes of planar audio with more channels than the frame's
    // fixed data array holds.
    const int converted = swr_convert(m_resampler.data(), output, capacity,
                                      const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (converted < 0) {
        // Delivered as silence of its length.
        fail(lcAudioDecoder(), "resampleFrame", "Frame resampling is failed:", converted);
        data.resize(frame->nb_samples * channels * 4);
        data.fill('\0');
        return data;
    }
    data.resize(converted * channels * 4);
    return data;
}
