#pragma once

#include <QLoggingCategory>
#include <QObject>

#include <atomic>

struct AVStream;

// Base of the media player's workers. The state is read by the decoder from
// its own thread while the worker sets it on the worker's thread.
class MultimediaThreadWorker : public QObject
{
    Q_OBJECT

public:
    enum State { Idle = 0, Ready = 1, Error = 2 };

    explicit MultimediaThreadWorker(QObject* parent = nullptr);

    int state() const { return m_state.load(); }
    AVStream* stream() const { return m_stream.load(); }
    // Completed onInit calls: the decoder takes a worker's Ready for the
    // current item only once the init it sent for that item has completed.
    int initCount() const { return m_initCount.load(); }

signals:
    void init(AVStream* stream);
    void stateChanged();
    void error();

protected:
    void setState(int state);
    // Logs operation and message (with FFmpeg's text for a non-zero code)
    // at critical level and sets Error.
    void fail(const QLoggingCategory& category, const char* operation, const char* message, int code = 0);
    void setStream(AVStream* stream) { m_stream.store(stream); }

    // Ends every onInit, after its last state change; announces the state
    // again so that the count is seen with it.
    class InitScope
    {
    public:
        explicit InitScope(MultimediaThreadWorker* worker) : m_worker(worker) {}
        ~InitScope()
        {
            ++m_worker->m_initCount;
            emit m_worker->stateChanged();
        }
        InitScope(const InitScope&) = delete;
        InitScope& operator=(const InitScope&) = delete;

    private:
        MultimediaThreadWorker* m_worker;
    };

private slots:
    void onStateChanged();

private:
    std::atomic<int> m_state{Idle};
    std::atomic<AVStream*> m_stream{nullptr};
    std::atomic<int> m_initCount{0};
};
