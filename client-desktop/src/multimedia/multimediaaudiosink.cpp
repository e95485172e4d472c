/*
 * Puts a QAudioOutput behind the player's sink interface; the caller owns it through the returned
 * pointer.
 */
#include "multimediaaudiosink.h"

#include <QAudioOutput>

namespace {

class QtAudioSink : public MultimediaAudioSink
{
public:
    QtAudioSink(const QAudioFormat& format, int bufferSize) : m_output(format)
    {
        // QAudioOutput ignores the size, in bytes, once started, and may use another: bufferSize()
        // asks the output itself.
        m_output.setBufferSize(bufferSize);
    }

    QIODevice* start() override { return m_output.start(); }
    void stop() override { m_output.stop(); }
    int bufferSize() const override { return m_output.bufferSize(); }
    void setVolume(qreal volume) override { m_output.setVolume(volume); }

private:
    QAudioOutput m_output;
};

} // namespace

std::unique_ptr<MultimediaAudioSink> makeQtAudioSink(const QAudioFormat& format, int bufferSize)
{
    return std::make_unique<QtAudioSink>(format, bufferSize);
}
