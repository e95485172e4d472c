/*
 * Gives the multimedia tests generated media files and a way to run a MultimediaDecoder without a
 * player. TestMedia calls ffmpeg on first demand, keeps results by file name and asks ffprobe for
 * reference numbers. DecoderHarness owns a decoder on its own thread and collects frames on the
 * test's thread, where its lists and counters live. The usual order is open, drain, then a look at
 * the collected frames; what the harness receives depends on the test's thread running its event
 * loop.
 */
#pragma once

#include "core/utils/blockingqueuedcall.h"
#include "multimedia/multimediadecoder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

// Test media made with Debian's ffmpeg tool and checked with its ffprobe,
// once per test process, in a directory of its own.
class TestMedia
{
public:
    // Built on first use and destroyed at process exit, when the temporary directory goes with its
    // files.
    static TestMedia& instance()
    {
        static TestMedia media;
        return media;
    }

    // The file name under the media directory, made with the arguments
    // given to ffmpeg (output last) unless made before. Empty on failure,
    // with a test failure naming ffmpeg's output.
    QString make(const QString& name, const QStringList& arguments)
    {
        const QString path = m_dir.filePath(name);
        // The name alone is the key and the arguments are not compared, so one name must stand for
        // one recipe. A second recipe under a used name would get the first file back.
        if (m_made.contains(name))
            return path;
        // With -y ffmpeg does not stop to ask about an existing file, and the log level keeps its
        // error output short enough to quote in a test failure.
        QStringList all = {"-hide_banner", "-loglevel", "error", "-y"};
        all << arguments << path;
        if (!run("ffmpeg", all))
            return {};
        // Recorded after success, so a failed recipe is tried again on the next call.
        m_made.insert(name, true);
        return path;
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // An unreadable file and an empty one both give an empty array; callers that care check the
    // path or the size.
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

    // ffprobe's lines for the first stream of a type ("a" or "v").
    QStringList probe(const QString& path, const QString& stream, const QString& entries, bool frames)
    {
        QStringList arguments = {"-v", "error", "-select_streams", stream + ":0"};
        // Frame mode gives one line per frame, such as the nb_samples of each. Stream mode gives
        // totals; the two count options make ffprobe read the whole stream, which fills
        // nb_read_frames and nb_read_packets.
        if (frames)
            arguments << "-show_entries" << "frame=" + entries;
        else
            arguments << "-count_frames" << "-count_packets" << "-show_entries" << "stream=" + entries;
        arguments << "-of" << "csv=p=0" << path;
        QByteArray output;
        if (!run("ffprobe", arguments, &output))
            return {};
        QStringList lines;
        for (const QByteArray& line : output.split('\n')) {
            // The csv writer can leave a separator behind a value, so "1024," becomes "1024".
            // Commas between fields go too: "2,44100" would turn into "244100", so ask for one
            // entry per call.
            const QString text = QString::fromUtf8(line).trimmed().remove(QLatin1Char(','));
            if (!text.isEmpty())
                lines << text;
        }
        return lines;
    }

    // Whether ffprobe opens the bytes of path as media.
    bool probeAccepts(const QString& path)
    {
        // A refusal is a valid answer here, so it is not reported as a test failure.
        return run("ffprobe", {"-v", "error", path}, nullptr, false);
    }

    // True means the tool ran and exited with 0. A tool that is not installed is reported as a
    // failure even when reportFailure is false, because no answer can be had without it.
    bool run(const QString& tool, const QStringList& arguments, QByteArray* output = nullptr, bool reportFailure = true)
    {
        const QString program = QStandardPaths::findExecutable(tool);
        if (program.isEmpty()) {
            ADD_FAILURE() << tool.toStdString() << " not found (package ffmpeg, scripts/install-deps.sh)";
            return false;
        }
        QProcess process;
        process.start(program, arguments);
        // Waits up to two minutes, and also ends here when the process could not be started. After
        // the kill it waits again so that QProcess is not destroyed with a running child.
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            if (reportFailure)
                ADD_FAILURE() << tool.toStdString() << " did not finish";
            return false;
        }
        // Filled before the exit code is looked at, so output may hold partial text when run
        // returns false.
        if (output)
            *output = process.readAllStandardOutput();
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            if (reportFailure)
                ADD_FAILURE() << tool.toStdString() << " failed: " << arguments.join(' ').toStdString() << "\n"
                              << process.readAllStandardError().toStdString();
            return false;
        }
        return true;
    }

    // The media the tests share.
    QString monoWav() { return make("mono.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-ac", "1", "-c:a", "pcm_s16le"}); }
    QString sixChannelWavPack()
    {
        // The pan filter copies the single sine into all six channels, so they carry equal
        // samples.
        return make("six.mka", {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=2", "-af",
                                "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0", "-c:a", "wavpack", "-sample_fmt", "s16p"});
    }
    QString stereoOpus()
    {
        return make("stereo.ogg", {"-f", "lavfi", "-i", "sine=frequency=500:sample_rate=48000:duration=2", "-ac", "2",
                                   "-c:a", "libopus", "-b:a", "64k"});
    }
    QString h264Aac(int seconds = 2)
    {
        const QString duration = QString::number(seconds);
        // The length is part of the name, clip2.mp4 or clip10.mp4, which keeps different lengths
        // apart in the cache.
        return make(QString("clip%1.mp4").arg(seconds),
                    {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=" + duration, "-f", "lavfi", "-i",
                     "sine=frequency=600:sample_rate=44100:duration=" + duration, "-c:v", "libx264", "-preset",
                     "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    }
    // A default argument is not part of a function's type. This wrapper takes no parameters, so it
    // fits the member pointer in the audio test table.
    QString mp4WithAudio() { return h264Aac(2); }
    QString videoOnly()
    {
        return make("video.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-c:v", "libx264",
                                  "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-an"});
    }
    // Mono segments, then 6-channel ones, in one transport stream.
    QString channelChange()
    {
        // The joined file is not made by make(), so this method does its own lookup here and its
        // own insert at the end.
        if (m_made.contains("change.mts"))
            return path("change.mts");
        const QString mono = make("mono.ts", {"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=1", "-ac", "1",
                                              "-c:a", "aac", "-f", "mpegts"});
        // The offset starts the second part at 1 s, where the first one ends, so timestamps go on
        // rising across the joint.
        const QString six = make("six.ts", {"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=1", "-ac", "6",
                                            "-c:a", "aac", "-f", "mpegts", "-output_ts_offset", "1"});
        if (mono.isEmpty() || six.isEmpty())
            return {};
        QFile out(path("change.mts"));
        if (!out.open(QIODevice::WriteOnly))
            return {};
        // A transport stream is a plain run of packets, so two of them can be joined byte by byte
        // without a remux.
        out.write(read(mono));
        out.write(read(six));
        m_made.insert("change.mts", true);
        return out.fileName();
    }

private:
    TestMedia() = default;

    QTemporaryDir m_dir;
    QHash<QString, bool> m_made;
};

// Drives a decoder as the player does, on a decoder thread of its own: each
// batch of frames taken asks for the next one.
class DecoderHarness : public QObject
{
public:
    static constexpr int kDeadlineMs = 60000;

    DecoderHarness()
    {
        m_thread.setObjectName(QStringLiteral("MultimediaDecoderThread"));
        // Created without a parent, since moveToThread refuses an object that has one. The setters
        // are called directly because the decoder still belongs to this thread; after the move
        // such calls must go through its event loop.
        m_decoder = new MultimediaDecoder;
        m_decoder->setMaxVideoSize(QSize(1920, 1080));
        m_decoder->setAcceptableFormats({QVideoFrame::Format_YUV420P, QVideoFrame::Format_RGB32});
        m_decoder->moveToThread(&m_thread);
        m_thread.start();
        // With this as context the lambdas run on the harness's thread, so the lists need no lock.
        // The state is read at delivery, not at emission, so m_states may show a later state than
        // the one that caused the signal.
        connect(m_decoder, &MultimediaDecoder::audioFramesReady, this, [this] { take(); });
        connect(m_decoder, &MultimediaDecoder::videoFramesReady, this, [this] { take(); });
        connect(m_decoder, &MultimediaDecoder::stateChanged, this, [this] { m_states << m_decoder->state(); });
    }

    ~DecoderHarness() override
    {
        // The decoder is deleted on the thread it lives on, which then leaves its loop. The wait
        // is needed because a QThread must not be destroyed while running.
        QMetaObject::invokeMethod(m_decoder, [this] {
            delete m_decoder;
            QThread::currentThread()->quit();
        });
        m_thread.wait();
    }

    MultimediaDecoder* decoder() { return m_decoder; }

    void setAcceptableFormats(const QList<QVideoFrame::PixelFormat>& formats)
    {
        // Returns after the decoder thread has applied the formats, so an open that follows sees
        // them.
        invokeBlockingQueued(m_decoder, [this, formats] { m_decoder->setAcceptableFormats(formats); });
    }

    // Ready or Error, as the item's opening ends.
    int open(const QByteArray& bytes)
    {
        // Frames and the request count start afresh for the new item; m_states goes on growing
        // across items.
        m_audio.clear();
        m_video.clear();
        m_requests = 0;
        emit m_decoder->setMultimedia(bytes);
        // The item is set once the decoder thread has run the slot.
        invokeBlockingQueued(m_decoder, [] {});
        waitFor([this] { return m_decoder->state() != MultimediaDecoder::Idle; });
        return m_decoder->state();
    }

    // Tests the condition first, so one that already holds returns at once even with a timeout of
    // 0. Processing events is what delivers queued frames and states, so a plain sleep here would
    // stall the pipeline.
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = kDeadlineMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::yieldCurrentThread();
        }
        return true;
    }

    void request()
    {
        ++m_requests;
        emit m_decoder->requestNextFrame();
    }

    // Requests until EndOfStream or Error, then collects what the workers
    // still hold. False when the decoder got stuck.
    bool drain(int maxRequests = 1000000)
    {
        // Only open resets the request count, so a second drain on the same item adds to the first
        // one's. With a limit of 2 the chain stops at the third request and drain returns false.
        m_maxRequests = maxRequests;
        m_driving = true;
        request();
        const bool ended = waitFor([this] {
            const int state = m_decoder->state();
            return state == MultimediaDecoder::EndOfStream || state == MultimediaDecoder::Error
                   || m_requests > m_maxRequests;
        });
        // Must be off before settle, whose calls to take() would otherwise ask for more frames.
        m_driving = false;
        settle();
        return ended && m_requests <= m_maxRequests;
    }

    // Runs every thread of the pipeline until nothing more comes out.
    void settle()
    {
        int quiet = 0;
        // Ends after three rounds in a row without a new frame or a busy audio worker; any
        // activity sets the count back to 0. The cap of 1000 rounds stops a pipeline that does not
        // come to rest.
        for (int round = 0; quiet < 3 && round < 1000; ++round) {
            // Counted before the blocking calls, because processEvents can deliver queued signals
            // that call take() as well.
            const int before = m_audio.size() + m_video.size();
            // An empty blocking call returns once the object's thread has worked through what was
            // queued before it. The workers come before the decoder.
            for (QObject* object : {static_cast<QObject*>(m_decoder->audioDecoder()),
                                    static_cast<QObject*>(m_decoder->videoAdapter()), static_cast<QObject*>(m_decoder)})
                invokeBlockingQueued(object, [] {});
            QCoreApplication::processEvents();
            take();
            // A worker in Error keeps the packet it failed on.
            const bool busy = m_decoder->audioDecoder()->inQueueCount() > 0
                              && m_decoder->audioDecoder()->state() != MultimediaThreadWorker::Error;
            quiet = (m_audio.size() + m_video.size() == before && !busy) ? quiet + 1 : 0;
        }
    }

    // Empties both workers whichever one signalled. While drain is driving, each call sends one
    // request even if nothing was taken, and this keeps the chain going.
    void take()
    {
        m_audio.append(m_decoder->audioDecoder()->takeFrames());
        m_video.append(m_decoder->videoAdapter()->takeFrames());
        if (m_driving && m_requests <= m_maxRequests)
            request();
    }

    const QList<AudioDecoder::Frame>& audio() const { return m_audio; }
    const QList<QVideoFrame>& video() const { return m_video; }
    int requests() const { return m_requests; }
    QList<int> states() const { return m_states; }
    // Drops the frames alone, for use before a seek; the request count and the recorded states
    // stay.
    void clearFrames()
    {
        m_audio.clear();
        m_video.clear();
    }

private:
    QThread m_thread;
    MultimediaDecoder* m_decoder = nullptr;
    QList<AudioDecoder::Frame> m_audio;
    QList<QVideoFrame> m_video;
    QList<int> m_states;
    int m_requests = 0;
    int m_maxRequests = 0;
    // Set during drain only, and used on the harness's thread, so it needs no synchronisation.
    bool m_driving = false;
};
