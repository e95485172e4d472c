/*
 * Makes test tones, turns them into Opus packets and back with libopus itself, and runs external
 * programs on files written to disk. The decoder serves as the reference for other players'
 * output. Failures are reported through EXPECT, so a helper still returns and the calling test
 * goes on.
 */
#pragma once

// Audio, Opus and opus-tools helpers of the voice-message tests.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <opus/opus.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace voicetest {

constexpr int kRate = 16000;
constexpr int kFrame = 320;

inline std::vector<int16_t> sine(int samples, double frequency = 440, double amplitude = 12000)
{
    std::vector<int16_t> out(static_cast<size_t>(samples));
    for (int n = 0; n < samples; ++n)
        out[size_t(n)] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * frequency * n / kRate)));
    return out;
}

// 20 ms packets of libopus at 40 kbit/s.
inline QList<QByteArray> encode(const std::vector<int16_t>& pcm)
{
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &error);
    EXPECT_EQ(error, OPUS_OK);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(40000));
    QList<QByteArray> packets;
    unsigned char buffer[4000];
    // Samples after the last full frame are left out, as the encoder takes whole frames only.
    for (size_t at = 0; at + kFrame <= pcm.size(); at += kFrame) {
        const int bytes = opus_encode(encoder, pcm.data() + at, kFrame, buffer, sizeof buffer);
        EXPECT_GT(bytes, 0);
        packets.append(QByteArray(reinterpret_cast<const char*>(buffer), bytes));
    }
    opus_encoder_destroy(encoder);
    return packets;
}

// libopus's own decode at 16 kHz mono with an output gain (Q7.8 dB).
inline std::vector<int16_t> decode(const QList<QByteArray>& packets, int gain = 0)
{
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(kRate, 1, &error);
    opus_decoder_ctl(decoder, OPUS_SET_GAIN(gain));
    std::vector<int16_t> out;
    int16_t frame[5760];
    for (const QByteArray& packet : packets) {
        // An empty packet closes a stream and holds no audio; libopus would treat it as a lost one
        // and invent samples.
        if (packet.isEmpty())
            continue;
        const int samples = opus_decode(decoder, reinterpret_cast<const unsigned char*>(packet.constData()),
                                        packet.size(), frame, 5760, 0);
        EXPECT_GT(samples, 0);
        // An error is a negative number. EXPECT_GT does not stop the loop, so it is raised to 0 to
        // keep the range valid.
        out.insert(out.end(), frame, frame + std::max(samples, 0));
    }
    opus_decoder_destroy(decoder);
    return out;
}

inline QString tool(const char* name)
{
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    EXPECT_FALSE(path.isEmpty()) << name << " (Debian package opus-tools) is needed";
    return path;
}

struct ToolRun
{
    int exitCode = -1;
    QString output;
};

inline ToolRun run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Messages on the error channel end up in output too, where tests search for them.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitCode(), QString::fromLocal8Bit(process.readAll())};
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile out(path);
    // A short or failed write counts as failure.
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

} // namespace voicetest
