/*
 * Runs AudioRecorderAndPlayerController with a real device object, container and dispatcher, while
 * the sound hardware is replaced by a backend whose clock the test moves. In a recording the
 * backend's tone goes through the device into a container file, and a playback reads such a file
 * back. A test calls build() first, then starts something and advances the clock with runTo(),
 * which also serves the events that carry the device thread's news to the controller. The
 * delegates write into answers_, and the tests compare that log with the dispatcher's state bits
 * and with what is installed on the device.
 */
#include "core/controllers/uifacing/audiorecorderandplayercontroller.h"

#include "core/controllers/statedispatcher.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/rtaudio/audioinputopusrecorder.h"
#include "core/rtaudio/audioinputoutputwasapi.h"
#include "core/rtaudio/audioplayeroggopusfile.h"
#include "core/rtaudio/oggopusfile.h"
#include "core/rtaudio/realtimethreadscheduling.h"
#include "messenger/text/voicemessagetags.h"

#include "client-core/core/rtaudio/fakeaudioobjects.h"
#include "client-core/core/rtaudio/virtualclockaudiobackend.h"
#include "client-core/core/rtaudio/voicetestsupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using VoiceResult = CoreApi::AudioRecorderAndPlayerResult;

// 4 MiB, or 4194304 bytes, passed as the size of the container that takes a test's recordings, the
// longest of which lasts ten seconds.
constexpr qulonglong kVoiceContainerSize = 4 * 1048576;

// Reports that realtime scheduling was not entered, so the tests ask nothing of the system's
// scheduler. With a virtual clock there is no real deadline to meet.
class NoRealtimeScheduling : public CoreApi::RealtimeThreadScheduling
{
public:
    bool enter() override { return false; }
    void leave() override {}
};

// What the delegates received, in order, as "name:result".
struct VoiceAnswers {
    std::vector<std::string> log;
    // Positions as fractions from 0 to 1 in the order they came. They are kept out of log, so that
    // log can be compared entry by entry however many reports arrive.
    std::vector<float> progress;

    // The returned function points back to this object, so the object has to outlive the delegates
    // made from it. Tests clear it by assigning a new value to the same object, which keeps that
    // pointer valid.
    std::function<void(VoiceResult)> to(const std::string& name)
    {
        return [this, name](VoiceResult result) { log.push_back(name + ":" + std::to_string(int(result))); };
    }
    bool has(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
};

// Has to build the text exactly as VoiceAnswers::to() does, or no comparison with the log would
// match.
std::string answer(const char* name, VoiceResult result)
{
    return std::string(name) + ":" + std::to_string(int(result));
}

class AudioRecorderAndPlayerControllerTest : public ::testing::Test
{
protected:
    AudioRecorderAndPlayerControllerTest()
    {
        // As the core does: the duration tag is read through the audio engine.
        installOggOpusFileFactory();
        // A 440 Hz tone at 0.3 of full scale. It is computed from the frame number at 16000 frames
        // a second, so one period takes about 36.4 frames and the wave goes on without a jump from
        // one buffer to the next.
        backend_->microphone = [](long long frame, int) {
            return float(0.3 * std::sin(2 * M_PI * 440 * double(frame) / 16000));
        };
    }
    ~AudioRecorderAndPlayerControllerTest() override
    {
        // Some tests have called deInitialize() themselves, and a build() that failed early leaves
        // controller_ null.
        if (controller_ && controller_->isInitialized())
            controller_->deInitialize();
        // Done by hand because answers_ is the last member and would be destroyed before
        // controller_, while delegates still held by the controller point into it.
        controller_.reset();
        // One test ends with a call's sound still running, so the device is stopped here before
        // the container is closed.
        device_->setActive(false, false);
        if (container_ && container_->isOpen())
            container_->closeDB();
        // Takes back what the constructor installed; the factory is shared by the whole process
        // and would otherwise reach into the next test.
        CoreApi::setOggOpusFileFactory(nullptr);
    }

    // Not part of the constructor, because the ASSERT macros need a function that returns void.
    // With openContainer false the container object exists but its file is not created, which
    // gives the controller a closed container.
    void build(bool openContainer = true)
    {
        const QString path = dir_.filePath(QStringLiteral("container.bin"));
        container_ = std::make_shared<CoreApi::CryptoContainer>(nullptr, nullptr, path);
        if (openContainer) {
            container_->createContainer(path, QStringLiteral("voice"), kVoiceContainerSize);
            ASSERT_TRUE(container_->isOpen());
        }
        controller_ = std::make_shared<AudioRecorderAndPlayerController>(nullptr, device_, container_, dispatcher_);
        ASSERT_TRUE(controller_->initialize());
    }

    // Runs the virtual clock to `ms` and waits until the device thread has
    // done everything up to there, serving the controller's events meanwhile.
    bool runTo(long long ms)
    {
        // Sets the limit up to which the clock may run. The wait ends when the device thread idles
        // at that limit, or when the device is no longer active: a playback that ends by itself
        // may stop the clock short of ms. The 20000 are real milliseconds, after which the result
        // is false instead of a test that hangs.
        backend_->runUntil(ms);
        return QTest::qWaitFor([&] { return !device_->isActive() || (backend_->virtualMs() >= ms && backend_->isIdleAtLimit()); },
                               20000);
    }
    // Advances the clock a frame at a time until the condition holds.
    bool runUntil(const std::function<bool()>& condition, long long limitMs)
    {
        // limitMs is a point on the virtual clock, not a length, so time spent on earlier
        // recordings counts. It is compared before each step: with a limit of 10000, the step from
        // 10000 to 10020 is still made.
        long long ms = backend_->virtualMs();
        while (!condition()) {
            if (ms > limitMs || !runTo(ms += 20))
                return false;
            // Lets the controller handle what this step brought before the condition is looked at
            // again.
            QCoreApplication::processEvents();
        }
        return true;
    }

    // The delegates are direct, so recordStarted is in the log by the time this returns.
    void startRecord(const QString& name)
    {
        controller_->startRecord(name, CoreApi::RecordStarted::direct(answers_.to("recordStarted")),
                                 CoreApi::RecordStoped::direct(answers_.to("recordStoped")),
                                 CoreApi::RecordCanceled::direct(answers_.to("recordCanceled")));
    }
    // The tag is added to the names so that two playbacks in one test can be told apart, as in
    // playStarted1 and playStarted2.
    void startPlay(const QString& name, const std::string& tag = "")
    {
        controller_->startPlay(name, CoreApi::PlayStarted::direct(answers_.to("playStarted" + tag)),
                               CoreApi::PlayStoped::direct(answers_.to("playStoped" + tag)),
                               CoreApi::ProgressChanged::direct([this](float p) { answers_.progress.push_back(p); }));
    }
    // A voice file of that many seconds, recorded through the controller.
    void recordFile(const QString& name, int seconds)
    {
        startRecord(name);
        ASSERT_TRUE(answers_.has(answer("recordStarted", VoiceResult::Ok)));
        // Counts from the present virtual time, as the clock is not set back between recordings: a
        // second file of one second, begun at 2000, runs to 3000.
        ASSERT_TRUE(runTo(backend_->virtualMs() + seconds * 1000));
        controller_->stopRecord();
        ASSERT_TRUE(answers_.has(answer("recordStoped", VoiceResult::Ok)));
        // Clears the answers of the recording, so that a test's log begins with its own first
        // request.
        answers_ = VoiceAnswers();
    }

    // Asks the dispatcher and not the controller, so it shows what other users of the shared state
    // see.
    bool recordingBit() const { return dispatcher_->currentState()->isRecordingAudioMsgState(); }
    bool playingBit() const { return dispatcher_->currentState()->isPlayingAudioMsgState(); }

    // An empty result stands for a missing file or a failed open as well as for an empty file, so
    // a caller has to check for bytes before using them.
    QByteArray fileBytes(const QString& path)
    {
        const std::unique_ptr<CoreApi::FileGeneratedInterface> file = container_->openFile(path);
        if (!file || file->open(CoreApi::FileOpenMode::Read) != CoreApi::FileOpStatus::Ok)
            return {};
        QByteArray bytes;
        // Collects the file in pieces of up to 65536 bytes; a read that brings nothing ends the
        // loop.
        for (;;) {
            const QByteArray chunk = file->read(65536).value;
            if (chunk.isEmpty())
                break;
            bytes += chunk;
        }
        file->close();
        return bytes;
    }
    // Opens the stored file anew, so the tag comes from what was really written and not from the
    // recorder's memory. It is empty when the file cannot be read as Ogg Opus.
    QByteArray durationTag(const QString& path)
    {
        OggOpusFile ogg(std::shared_ptr<CoreApi::FileGeneratedInterface>(container_->openFile(path)));
        if (ogg.open(OggOpusFile::ReadMode) != 0)
            return {};
        return ogg.readComment("DURATION");
    }

    // Declared first and so destroyed last: the directory is deleted with its content, and the
    // container's file lies inside it.
    QTemporaryDir dir_;
    std::shared_ptr<VirtualClockAudioBackend> backend_ =
        std::make_shared<VirtualClockAudioBackend>(CoreApi::ClockedAudioBackend::Endpoints{});
    // Takes backend_ in its initializer, so it has to stay below it.
    std::shared_ptr<CoreApi::AudioInputOutputWasapi> device_ = std::make_shared<CoreApi::AudioInputOutputWasapi>(
        backend_, std::make_shared<NoRealtimeScheduling>());
    std::shared_ptr<CoreApi::StateDispatcher> dispatcher_ = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    std::shared_ptr<CoreApi::CryptoContainer> container_;
    std::shared_ptr<AudioRecorderAndPlayerController> controller_;
    VoiceAnswers answers_;
};

TEST_F(AudioRecorderAndPlayerControllerTest, ACallsObjectsKeepTheDeviceAndRecordingBlocksPlayback)
{
    build();
    recordFile(QStringLiteral("voice.ogg"), 1);
    auto callEncoder = std::make_shared<RecordingInputProcessor>(true);
    auto callPlayer = std::make_shared<ScriptedPlayer>(true);
    // Installing the objects is enough: the device is not switched on here, and their presence
    // alone makes both starts answer Busy.
    ASSERT_TRUE(device_->setInputProcessorAndPlayer(callEncoder, {}, callPlayer, {}));

    startPlay(QStringLiteral("voice.ogg"));
    startRecord(QStringLiteral("other.ogg"));
    EXPECT_EQ(answers_.log, (std::vector<std::string>{answer("playStarted", VoiceResult::Busy),
                                                      answer("recordStarted", VoiceResult::Busy)}));
    EXPECT_FALSE(recordingBit());
    EXPECT_FALSE(playingBit());
    // The call's own objects are the ones still installed.
    std::shared_ptr<AudioInputProcessorInterface> replacedProcessor;
    std::shared_ptr<AudioPlayerInterface> replacedPlayer;
    // Installing the same two objects again is a way to read what was there: the notices hand over
    // the objects being replaced, and the device ends up as before.
    ASSERT_TRUE(device_->setInputProcessorAndPlayer(
        callEncoder, [&](const std::shared_ptr<AudioInputProcessorInterface>& p) { replacedProcessor = p; },
        callPlayer, [&](const std::shared_ptr<AudioPlayerInterface>& p) { replacedPlayer = p; }));
    EXPECT_EQ(replacedProcessor, callEncoder);
    EXPECT_EQ(replacedPlayer, callPlayer);

    // The call ends; a recording now makes a playback wait.
    device_->setInputProcessor(nullptr, {});
    device_->setPlayer(nullptr, {});
    answers_ = VoiceAnswers();
    startRecord(QStringLiteral("other.ogg"));
    startPlay(QStringLiteral("voice.ogg"));
    EXPECT_EQ(answers_.log, (std::vector<std::string>{answer("recordStarted", VoiceResult::Ok),
                                                      answer("playStarted", VoiceResult::Busy)}));
    // The refused playback did not put a player next to the running recorder.
    EXPECT_FALSE(device_->hasPlayer());
}

// A call answered while a voice message plays or is paused: the message
// stops (Interrupted), and nothing the voice side does later, a stop as the
// conversation goes away, another start, or a deinitialize, takes the
// call's objects off the device or turns its sound off. The "untold" rows are
// a call installed without the replace notice.
TEST_F(AudioRecorderAndPlayerControllerTest, ACallTakingTheDeviceStopsTheVoiceMessageAndKeepsItsSound)
{
    build();
    recordFile(QStringLiteral("voice.ogg"), 2);
    recordFile(QStringLiteral("other.ogg"), 1);
    struct Case {
        const char* name;
        bool paused;
        bool told;
    };
    for (const Case& c : {Case{"playing", false, true}, Case{"paused", true, true},
                          Case{"playing, untold", false, false}, Case{"paused, untold", true, false}}) {
        SCOPED_TRACE(c.name);
        answers_ = VoiceAnswers();
        startPlay(QStringLiteral("voice.ogg"));
        ASSERT_TRUE(runTo(backend_->virtualMs() + 300));
        if (c.paused)
            controller_->pausePlay(CoreApi::PlayPaused::direct(answers_.to("paused")));

        auto callEncoder = std::make_shared<RecordingInputProcessor>(true);
        auto callPlayer = std::make_shared<ScriptedPlayer>(true);
        // The notice stopDisplaced tells the voice player that it was replaced. In the untold rows
        // the notice is empty, so the player is taken off the device without hearing of it.
        ASSERT_TRUE(device_->setInputProcessorAndPlayer(
            callEncoder, {}, callPlayer,
            c.told ? AudioInputOutputInterface::PlayerReplaced(&AudioPlayerOggOpusFile::stopDisplaced)
                   : AudioInputOutputInterface::PlayerReplaced()));
        device_->setActive(true, true);
        if (c.told) {
            // Waits while serving events, since the Interrupted answer need not be there when the
            // installation returns.
            EXPECT_TRUE(QTest::qWaitFor([&] { return answers_.has(answer("playStoped", VoiceResult::Interrupted)); }, 5000));
            EXPECT_FALSE(controller_->currentPlayState().playing);
            EXPECT_FALSE(playingBit());
        }

        // What the chat does when its conversation goes away, then a new
        // message started during the call.
        controller_->stopPlay();
        // The installed player belongs to the call at this point, so a stop of the voice message
        // may end its own playback but has to leave the device alone.
        EXPECT_TRUE(device_->isActive()) << "the stop turned the call's sound off";
        startPlay(QStringLiteral("other.ogg"), "2");
        EXPECT_EQ(answers_.log.back(), answer("playStarted2", VoiceResult::Busy));
        // Lets late work of the voice side run before the device is examined.
        QCoreApplication::processEvents();

        EXPECT_TRUE(device_->isActive());
        std::shared_ptr<AudioPlayerInterface> installedPlayer;
        std::shared_ptr<AudioInputProcessorInterface> installedProcessor;
        // Reads the installed pair by installing it once more, as the test above does.
        ASSERT_TRUE(device_->setInputProcessorAndPlayer(
            callEncoder, [&](const std::shared_ptr<AudioInputProcessorInterface>& p) { installedProcessor = p; },
            callPlayer, [&](const std::shared_ptr<AudioPlayerInterface>& p) { installedPlayer = p; }));
        EXPECT_EQ(installedPlayer.get(), callPlayer.get());
        EXPECT_EQ(installedProcessor.get(), callEncoder.get());
        // The call's sound still flows.
        const int pulls = callPlayer->pulls();
        ASSERT_TRUE(runTo(backend_->virtualMs() + 200));
        // Shows more than being installed: the count grows only if the device still asks the
        // call's player for sound during these 200 ms.
        EXPECT_GT(callPlayer->pulls(), pulls);

        // The call ends as the call model ends it.
        device_->setInputProcessor(nullptr, {});
        device_->setPlayer(nullptr, {});
        // Leaves the device idle for the next row, whose startPlay would otherwise be answered
        // with Busy.
        device_->setActive(false, false);
    }

    // A recording the call's encoder replaced, ended while the call goes on.
    answers_ = VoiceAnswers();
    startRecord(QStringLiteral("third.ogg"));
    ASSERT_TRUE(answers_.has(answer("recordStarted", VoiceResult::Ok)));
    auto callEncoder = std::make_shared<RecordingInputProcessor>(true);
    auto callPlayer = std::make_shared<ScriptedPlayer>(true);
    // Empty notices again, so the recorder is replaced without being told and the controller still
    // has a recording to end.
    ASSERT_TRUE(device_->setInputProcessorAndPlayer(callEncoder, {}, callPlayer, {}));
    device_->setActive(true, true);
    // Both ways of ending the recording are tried in turn, and neither may take away the call's
    // encoder, its player or its sound.
    controller_->stopRecord();
    controller_->deInitialize();
    EXPECT_TRUE(device_->hasInputProcessor());
    EXPECT_TRUE(device_->hasPlayer());
    EXPECT_TRUE(device_->isActive());
}

TEST_F(AudioRecorderAndPlayerControllerTest, TwoSecondsOfSineBecomeAFileThatOpusToolsRead)
{
    build();
    EXPECT_FALSE(recordingBit());
    startRecord(QStringLiteral("voice.ogg"));
    ASSERT_EQ(answers_.log, std::vector<std::string>{answer("recordStarted", VoiceResult::Ok)});
    EXPECT_TRUE(recordingBit());
    EXPECT_TRUE(device_->isActive());
    // 200 periods of 10 ms: 100 frames.
    ASSERT_TRUE(runTo(2000));
    EXPECT_TRUE(backend_->isCaptureOpen());
    controller_->stopRecord();
    EXPECT_EQ(answers_.log, (std::vector<std::string>{answer("recordStarted", VoiceResult::Ok),
                                                      answer("recordStoped", VoiceResult::Ok)}));
    EXPECT_FALSE(recordingBit());
    EXPECT_FALSE(device_->isActive());
    EXPECT_FALSE(device_->hasInputProcessor());

    // The name voice.ogg becomes /voice.ogg inside the container. The tag gives milliseconds
    // padded to ten digits, so two seconds read 0000002000.
    EXPECT_EQ(durationTag(QStringLiteral("/voice.ogg")), QByteArray("0000002000"));
    // Typed as a received voice message is, for the chat's list of them.
    EXPECT_EQ(container_->getFileType(QStringLiteral("/voice.ogg")).value, QStringLiteral("com.zorvek.voicemessage"));
    const QByteArray bytes = fileBytes(QStringLiteral("/voice.ogg"));
    ASSERT_FALSE(bytes.isEmpty());
    const QString copy = dir_.filePath(QStringLiteral("copy.opus"));
    // Copies the file out of the container, because opusinfo is a separate program. An outside
    // reader also finds mistakes that the project's own writer and reader might share.
    ASSERT_TRUE(voicetest::writeFile(copy, bytes));
    const voicetest::ToolRun info = voicetest::run(voicetest::tool("opusinfo"), {copy});
    EXPECT_FALSE(info.output.contains(QStringLiteral("ERROR"))) << info.output.toStdString();
    EXPECT_TRUE(info.output.contains(QStringLiteral("Playback length: 0m:02.000s"))) << info.output.toStdString();

    // Nothing recording: no delegate is kept, so nothing answers.
    answers_ = VoiceAnswers();
    controller_->stopRecord();
    controller_->cancelRecord();
    EXPECT_TRUE(answers_.log.empty());
}

TEST_F(AudioRecorderAndPlayerControllerTest, CancelRemovesTheFile)
{
    build();
    startRecord(QStringLiteral("voice.ogg"));
    ASSERT_TRUE(runTo(1000));
    // Checked while the recording runs, so that the missing file below means it was removed and
    // not that it was never made.
    ASSERT_TRUE(container_->fileExist(QStringLiteral("/voice.ogg")));
    controller_->cancelRecord();
    // A cancel answers through its own delegate, and the one for stopping stays silent.
    EXPECT_EQ(answers_.log, (std::vector<std::string>{answer("recordStarted", VoiceResult::Ok),
                                                      answer("recordCanceled", VoiceResult::Ok)}));
    EXPECT_FALSE(container_->fileExist(QStringLiteral("/voice.ogg")));
    EXPECT_FALSE(recordingBit());
    EXPECT_FALSE(device_->hasInputProcessor());
    EXPECT_FALSE(device_->isActive());
}

TEST_F(AudioRecorderAndPlayerControllerTest, ARecorderThatEndsByItselfLeavesTheStopDelegateForNotStarted)
{
    build();
    startRecord(QStringLiteral("voice.ogg"));
    ASSERT_TRUE(runTo(500));
    // What the recorder does on an encoder error: it ends as if cancelled.
    controller_->recorder()->stopRecording(true);
    // The end came from the recorder, not from a call to the controller, yet the controller cleans
    // up as after a cancel: the file, the state bit and the device.
    EXPECT_TRUE(answers_.has(answer("recordCanceled", VoiceResult::Ok)));
    EXPECT_FALSE(container_->fileExist(QStringLiteral("/voice.ogg")));
    EXPECT_FALSE(recordingBit());
    EXPECT_FALSE(device_->isActive());
    // Such an end leaves the stop delegate in place, so this late stop finds it and answers
    // NotStarted. After an ordinary stop nothing would be left to answer.
    controller_->stopRecord();
    EXPECT_EQ(answers_.log.back(), answer("recordStoped", VoiceResult::NotStarted));
}

TEST_F(AudioRecorderAndPlayerControllerTest, PlaysToTheEndAndAnswersEachRequest)
{
    build();
    recordFile(QStringLiteral("voice.ogg"), 2);
    EXPECT_FALSE(device_->isActive());

    // Pausing and resuming bring their own delegates, so they are answered even with nothing
    // playing. stopPlay() has just the one that startPlay() left behind, so here it adds no entry.
    controller_->pausePlay(CoreApi::PlayPaused::direct(answers_.to("paused")));
    controller_->resumePlay(CoreApi::PlayResumed::direct(answers_.to("resumed")));
    controller_->stopPlay();
    EXPECT_EQ(answers_.log, (std::vector<std::string>{answer("paused", VoiceResult::NotStarted),
                                                      answer("resumed", VoiceResult::NotStarted)}));
    answers_ = VoiceAnswers();

    startPlay(QStringLiteral("voice.ogg"));
    ASSERT_EQ(answers_.log, std::vector<std::string>{answer("playStarted", VoiceResult::Ok)});
    EXPECT_TRUE(playingBit());
    EXPECT_TRUE(device_->isActive());
    CoreApi::AudioPlayState state = controller_->currentPlayState();
    EXPECT_EQ(state.fileName, QStringLiteral("/voice.ogg"));
    EXPECT_TRUE(state.playing);
    EXPECT_FALSE(state.paused);

    // Resuming a message that is not paused is refused, and the playback goes on as it was.
    controller_->resumePlay(CoreApi::PlayResumed::direct(answers_.to("resumed")));
    EXPECT_EQ(answers_.log.back(), answer("resumed", VoiceResult::NotPaused));
    controller_->pausePlay(CoreApi::PlayPaused::direct(answers_.to("paused")));
    EXPECT_EQ(answers_.log.back(), answer("paused", VoiceResult::Ok));
    // A pause clears the playing bit of the shared state although the message has not ended; the
    // controller's own state tells the two cases apart.
    EXPECT_FALSE(playingBit());
    EXPECT_TRUE(controller_->currentPlayState().paused);
    controller_->resumePlay(CoreApi::PlayResumed::direct(answers_.to("resumed")));
    EXPECT_EQ(answers_.log.back(), answer("resumed", VoiceResult::Ok));
    EXPECT_TRUE(playingBit());
    // Started, not paused, paused and resumed make four entries, so no stop was reported in
    // between.
    EXPECT_EQ(answers_.log.size(), 4u);

    // The 10000 is a time on the virtual clock and includes the two seconds of the recording.
    ASSERT_TRUE(runUntil([&] { return answers_.has(answer("playStoped", VoiceResult::Ok)); }, 10000));
    ASSERT_FALSE(answers_.progress.empty());
    EXPECT_TRUE(std::is_sorted(answers_.progress.begin(), answers_.progress.end()));
    // The last report has to come within one percent of the end and may not pass it.
    EXPECT_GE(answers_.progress.back(), 0.99f);
    EXPECT_LE(answers_.progress.back(), 1.0f);
    // Ended by itself: nothing keeps the device or the microphone.
    EXPECT_FALSE(playingBit());
    EXPECT_FALSE(device_->hasPlayer());
    EXPECT_FALSE(device_->isActive());
    EXPECT_FALSE(backend_->isCaptureOpen());
    state = controller_->currentPlayState();
    EXPECT_FALSE(state.playing);
    EXPECT_TRUE(state.fileName.isEmpty());
    EXPECT_EQ(state.progress, 0.0f);

    // With nothing playing, stopPlay has no delegate left to answer.
    const size_t answered = answers_.log.size();
    controller_->stopPlay();
    EXPECT_EQ(answers_.log.size(), answered);
}

TEST_F(AudioRecorderAndPlayerControllerTest, ASecondPlaybackInterruptsTheFirstAndStopEndsIt)
{
    build();
    recordFile(QStringLiteral("one.ogg"), 1);
    recordFile(QStringLiteral("two.ogg"), 1);
    startPlay(QStringLiteral("one.ogg"), "1");
    ASSERT_TRUE(runTo(backend_->virtualMs() + 200));
    startPlay(QStringLiteral("two.ogg"), "2");
    // The second start ends the first message before it reports its own success, so Interrupted
    // stands between the two start answers.
    EXPECT_EQ(answers_.log, (std::vector<std::string>{answer("playStarted1", VoiceResult::Ok),
                                                      answer("playStoped1", VoiceResult::Interrupted),
                                                      answer("playStarted2", VoiceResult::Ok)}));
    EXPECT_EQ(controller_->currentPlayState().fileName, QStringLiteral("/two.ogg"));
    // The end of the first message did not take the second one's player off the device.
    EXPECT_TRUE(device_->hasPlayer());
    controller_->stopPlay();
    // A stop that was asked for is answered with Ok, not Interrupted, and goes to the second
    // message's delegate.
    EXPECT_EQ(answers_.log.back(), answer("playStoped2", VoiceResult::Ok));
    EXPECT_FALSE(playingBit());
    EXPECT_FALSE(device_->hasPlayer());
    EXPECT_FALSE(device_->isActive());
}

TEST_F(AudioRecorderAndPlayerControllerTest, SeekTakesAPercentageOfTheDuration)
{
    build();
    recordFile(QStringLiteral("ten.ogg"), 10);
    startPlay(QStringLiteral("ten.ogg"));
    ASSERT_TRUE(answers_.has(answer("playStarted", VoiceResult::Ok)));
    struct Case {
        float percent;
        int expectedMs;
    };
    // Paused, as a person moves along the wave before going on: each place
    // is told at once.
    controller_->pausePlay(CoreApi::PlayPaused::direct(answers_.to("paused")));
    // Values outside 0 to 100 are limited to that range: 150 percent goes to the end at 10000 ms,
    // and -5 goes to the start.
    for (const Case& c : {Case{50, 5000}, Case{10, 1000}, Case{150, 10000}, Case{-5, 0}}) {
        answers_.progress.clear();
        controller_->seekPlay(c.percent);
        // At 16000 samples a second a millisecond has 16 of them, so 50 percent of ten seconds is
        // 5000 ms or 80000 samples.
        EXPECT_EQ(controller_->player()->playedSamples(), c.expectedMs * 16) << c.percent;
        // One report for each seek. This count can be exact because the message is paused; a
        // running playback would add reports of its own.
        ASSERT_EQ(answers_.progress.size(), 1u) << c.percent;
        // The tolerance of 0.005 equals 50 ms of the ten seconds.
        EXPECT_NEAR(answers_.progress.back(), c.expectedMs / 10000.0f, 0.005f) << c.percent;
    }
    bool set = false;
    // set starts as false, so true shows that the delegate ran inside the call and was given true.
    controller_->setPlayLoudSpeaker(true, CoreApi::SpeakerSet::direct([&set](bool value) { set = value; }));
    EXPECT_TRUE(set);
}

TEST_F(AudioRecorderAndPlayerControllerTest, AClosedContainerAndRefusedNamesInstallNothing)
{
    build(false);
    startRecord(QStringLiteral("voice.ogg"));
    startPlay(QStringLiteral("voice.ogg"));
    EXPECT_EQ(answers_.log, (std::vector<std::string>{answer("recordStarted", VoiceResult::GeneralError),
                                                      answer("playStarted", VoiceResult::GeneralError)}));
    EXPECT_FALSE(device_->isActive());
    EXPECT_FALSE(device_->hasInputProcessor());
    EXPECT_FALSE(device_->hasPlayer());
    EXPECT_FALSE(recordingBit());
    EXPECT_FALSE(playingBit());

    // Turned down are empty names, names that come down to the directory itself, paths with a ".."
    // part wherever it stands, backslashes and a null character. The length 10 keeps the null
    // character inside the name; without it the text would end after "voice".
    const QString refused[] = {QString(),
                               QStringLiteral("/"),
                               QStringLiteral("/../voice.ogg"),
                               QStringLiteral("../voice.ogg"),
                               QStringLiteral("a/../../voice.ogg"),
                               QStringLiteral("a\\voice.ogg"),
                               QString::fromUtf8("voice\0.ogg", 10),
                               QStringLiteral("."),
                               QStringLiteral("./")};
    for (const QString& name : refused)
        EXPECT_TRUE(AudioRecorderAndPlayerController::containerPathFor(name).isEmpty()) << name.toStdString();
    // An accepted name comes back as a path from the container's root: a missing leading slash is
    // added, and "./" is dropped.
    EXPECT_EQ(AudioRecorderAndPlayerController::containerPathFor(QStringLiteral("voice/a.ogg")),
              QStringLiteral("/voice/a.ogg"));
    EXPECT_EQ(AudioRecorderAndPlayerController::containerPathFor(QStringLiteral("./a.ogg")),
              QStringLiteral("/a.ogg"));
    // The chat screen's own form of a recording's name.
    EXPECT_EQ(AudioRecorderAndPlayerController::containerPathFor(QStringLiteral("/.chats/42/voice_message_1000.ogg")),
              QStringLiteral("/.chats/42/voice_message_1000.ogg"));
}

TEST_F(AudioRecorderAndPlayerControllerTest, RefusedNamesAnswerGeneralErrorOnAnOpenContainer)
{
    build();
    // The container is open here, so GeneralError comes from the name and not from the container,
    // unlike in the test above.
    for (const QString& name : {QStringLiteral("/../voice.ogg"), QStringLiteral("../voice.ogg"),
                                QStringLiteral("a\\voice.ogg")}) {
        answers_ = VoiceAnswers();
        startRecord(name);
        startPlay(name);
        EXPECT_EQ(answers_.log, (std::vector<std::string>{answer("recordStarted", VoiceResult::GeneralError),
                                                          answer("playStarted", VoiceResult::GeneralError)}))
            << name.toStdString();
    }
    EXPECT_FALSE(device_->isActive());
    EXPECT_FALSE(device_->hasInputProcessor());
    // The refused names contain voice.ogg as their last part; none of them may have been cut down
    // to a file at the root.
    EXPECT_FALSE(container_->fileExist(QStringLiteral("/voice.ogg")));
}

TEST_F(AudioRecorderAndPlayerControllerTest, AFailedStartLeavesNothingBehind)
{
    build();
    // A file that is being written already cannot be recorded into.
    const std::unique_ptr<CoreApi::FileGeneratedInterface> writer = container_->openFile(QStringLiteral("/busy.ogg"));
    ASSERT_EQ(writer->open(CoreApi::FileOpenMode::Write), CoreApi::FileOpStatus::Ok);
    startRecord(QStringLiteral("busy.ogg"));
    EXPECT_EQ(answers_.log, std::vector<std::string>{answer("recordStarted", VoiceResult::GeneralError)});
    EXPECT_FALSE(device_->hasInputProcessor());
    EXPECT_FALSE(device_->isActive());
    EXPECT_FALSE(recordingBit());
    // Not a voice file: playing cannot start.
    {
        const std::unique_ptr<CoreApi::FileGeneratedInterface> file = container_->openFile(QStringLiteral("/text.ogg"));
        ASSERT_EQ(file->open(CoreApi::FileOpenMode::Write), CoreApi::FileOpStatus::Ok);
        // 4096 bytes of plain text make a file that exists and can be opened but holds no Ogg
        // stream.
        ASSERT_EQ(file->write(QByteArray(4096, 'x')), CoreApi::FileOpStatus::Ok);
        // Closed first, so that the playback fails because of the content and not because of an
        // open writer.
        file->close();
    }
    startPlay(QStringLiteral("text.ogg"));
    EXPECT_EQ(answers_.log.back(), answer("playStarted", VoiceResult::GeneralError));
    EXPECT_FALSE(device_->hasPlayer());
    EXPECT_FALSE(device_->isActive());
    EXPECT_FALSE(playingBit());
    // A start that failed keeps no stop delegate, so this adds nothing to the two GeneralError
    // answers.
    controller_->stopPlay();
    EXPECT_EQ(answers_.log.size(), 2u);
}

TEST_F(AudioRecorderAndPlayerControllerTest, DeInitializeDuringARecordingRemovesTheFileSilently)
{
    build();
    startRecord(QStringLiteral("voice.ogg"));
    ASSERT_TRUE(runTo(600));
    ASSERT_TRUE(container_->fileExist(QStringLiteral("/voice.ogg")));
    // Ends the recording as a cancel would, with the file removed and the device released, but
    // drops the delegates: the log still holds just the start.
    controller_->deInitialize();
    EXPECT_EQ(answers_.log, std::vector<std::string>{answer("recordStarted", VoiceResult::Ok)});
    EXPECT_FALSE(container_->fileExist(QStringLiteral("/voice.ogg")));
    EXPECT_FALSE(device_->hasInputProcessor());
    EXPECT_FALSE(device_->isActive());
    EXPECT_FALSE(recordingBit());
}

}  // namespace
