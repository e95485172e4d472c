#pragma once

#include <QAudioFormat>
#include <QIODevice>

#include <functional>
#include <memory>

// Where the player pushes its PCM: a QAudioOutput in push mode, or a
// recording sink in tests.
class MultimediaAudioSink
{
public:
    virtual ~MultimediaAudioSink() = default;
    // The device to write to; null when the output could not start.
    virtual QIODevice* start() = 0;
    virtual void stop() = 0;
    virtual int bufferSize() const = 0;
    virtual void setVolume(qreal volume) = 0;
};

using MultimediaAudioSinkFactory =
    std::function<std::unique_ptr<MultimediaAudioSink>(const QAudioFormat& format, int bufferSize)>;

// The QAudioOutput of the default audio device.
std::unique_ptr<MultimediaAudioSink> makeQtAudioSink(const QAudioFormat& format, int bufferSize);
