// The audio device repository over the fake core and a fake recorder: the
// results tagged with their requests, a cancel told as the end of the
// recording, the seek value passed on, and the answers without a recorder or
// a core.

#include "repositories/audiodevicerepository.h"

#include "support/desktop/fakecallsmanager.h"
#include "support/desktop/repositorytestcore.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QThread>

#include <vector>

namespace {

using Result = CoreApi::AudioRecorderAndPlayerResult;

// Plays the recorder's side by hand: the fake only logs calls and passes its callbacks to the
// test, which keeps them and fires them when it likes. The fixture installs the recorder before
// the core starts and builds the repository last. A test then calls the repository, waits until
// the recorder has logged the call, and answers through onCore, after which the spies can be read
// at once. The recorder is shared by the core and the fixture, so its log stays readable even when
// the core lets it go.
class AudioDeviceRepositoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test_.core->setAudioRecorder(recorder_);
        // A failed assertion here ends SetUp, and gtest then skips the test body, so no test runs
        // with a null repository_.
        ASSERT_TRUE(test_.start());
        repository_ = std::make_unique<AudioDeviceRepository>(test_.core);
    }

    FakeAudioRecorder& recorder() { return *recorder_; }
    // Answers as the recorder would, on the core thread, and then drains what the repository sent
    // back. Without the drain, a count read right after could miss a signal still in the queue.
    template <typename Fn> void onCore(Fn fn)
    {
        test_.core->onCoreThread(fn);
        test_.drain();
    }

    // Members are destroyed in reverse order, so repository_ goes first, while the core and the
    // recorder still exist.
    RepositoryTestCore test_;
    std::shared_ptr<FakeAudioRecorder> recorder_ = std::make_shared<FakeAudioRecorder>();
    std::unique_ptr<AudioDeviceRepository> repository_;
};

TEST_F(AudioDeviceRepositoryTest, ACanceledRecordingEndsAsStopped)
{
    CoreApi::RecordStarted started;
    CoreApi::RecordCanceled canceled;
    // The stop callback is left unnamed and is not fired here, so the recordStopped seen below can
    // only come from the cancel.
    recorder().onStartRecord
        = [&](QString, CoreApi::RecordStarted s, CoreApi::RecordStoped, CoreApi::RecordCanceled c) {
              started = s;
              canceled = c;
          };
    QSignalSpy recordStarted(repository_.get(), &IAudioDeviceRepository::recordStarted);
    QSignalSpy recordStopped(repository_.get(), &IAudioDeviceRepository::recordStopped);
    QSignalSpy recordCanceled(repository_.get(), &IAudioDeviceRepository::recordCanceled);

    repository_->startRecord("v.ogg");
    ASSERT_TRUE(recorder().waitForCalls("startRecord"));
    EXPECT_EQ(recorder().calls("startRecord").first().arguments.first(), QVariant("v.ogg"));
    EXPECT_EQ(recorder().calls("startRecord").first().thread, test_.core->coreThread());
    // Runs on the thread that assigned started, so it comes after the handler instead of racing
    // with it.
    onCore([&] { started(Result::Ok); });
    repository_->cancelRecord();
    ASSERT_TRUE(recorder().waitForCalls("cancelRecord"));
    onCore([&] { canceled(Result::Ok); });

    ASSERT_EQ(recordStarted.count(), 1);
    EXPECT_EQ(recordStarted.first().at(0), QVariant("v.ogg"));
    // The cancel arrives as recordStopped, with the file name given to startRecord and the
    // cancel's own result. A listener of recordStopped alone therefore learns of both ways a
    // recording ends.
    ASSERT_EQ(recordStopped.count(), 1);
    EXPECT_EQ(recordStopped.first().at(0), QVariant("v.ogg"));
    EXPECT_EQ(recordStopped.first().at(1).value<Result>(), Result::Ok);
    EXPECT_EQ(recordCanceled.count(), 0);
}

// The recorder's callbacks carry only a value, so the tags have to be tied to them when startPlay
// is called. Two plays are begun before either reports: if the latest tags were used, the 0.25 of
// a.ogg would come out tagged 2, 20, "b.ogg".
TEST_F(AudioDeviceRepositoryTest, EachPlayKeepsItsOwnTags)
{
    std::vector<CoreApi::ProgressChanged> progress;
    std::vector<CoreApi::PlayStoped> stopped;
    recorder().onStartPlay = [&](QString, CoreApi::PlayStarted, CoreApi::PlayStoped s, CoreApi::ProgressChanged p) {
        stopped.push_back(s);
        progress.push_back(p);
    };
    QSignalSpy progressChanged(repository_.get(), &IAudioDeviceRepository::playProgressChanged);
    QSignalSpy playStopped(repository_.get(), &IAudioDeviceRepository::playStopped);
    QThread* emittedOn = nullptr;
    // With no receiver object given, Qt runs the lambda directly on the emitting thread, so this
    // records where the signal was really emitted.
    QObject::connect(repository_.get(), &IAudioDeviceRepository::playProgressChanged,
                     [&] { emittedOn = QThread::currentThread(); });

    repository_->startPlay(1, 10, "a.ogg");
    repository_->startPlay(2, 20, "b.ogg");
    // Both calls must have come in before the vectors are indexed with 0 and 1.
    ASSERT_TRUE(recorder().waitForCalls("startPlay", 2));
    onCore([&] {
        progress[0](0.25f);
        progress[1](0.5f);
        stopped[0](Result::Interrupted);
    });

    ASSERT_EQ(progressChanged.count(), 2);
    EXPECT_EQ(progressChanged.at(0), (QVariantList {qint64(1), qint64(10), QString("a.ogg"), 0.25f}));
    EXPECT_EQ(progressChanged.at(1), (QVariantList {qint64(2), qint64(20), QString("b.ogg"), 0.5f}));
    ASSERT_EQ(playStopped.count(), 1);
    // The first three arguments are compared as a list, and the result is then read out as its own
    // type.
    EXPECT_EQ(playStopped.first().mid(0, 3), (QVariantList {qint64(1), qint64(10), QString("a.ogg")}));
    EXPECT_EQ(playStopped.first().at(3).value<Result>(), Result::Interrupted);
    EXPECT_EQ(emittedOn, QThread::currentThread());
}

TEST_F(AudioDeviceRepositoryTest, PauseAndResumeAreTaggedAndTheSeekValueIsPassedOn)
{
    CoreApi::PlayPaused paused;
    CoreApi::PlayResumed resumed;
    recorder().onPausePlay = [&](CoreApi::PlayPaused p) { paused = p; };
    recorder().onResumePlay = [&](CoreApi::PlayResumed r) { resumed = r; };
    QSignalSpy playPaused(repository_.get(), &IAudioDeviceRepository::playPaused);
    QSignalSpy playResumed(repository_.get(), &IAudioDeviceRepository::playResumed);

    repository_->pausePlay(3, 30, "c.ogg");
    repository_->resumePlay(3, 30, "c.ogg");
    repository_->seekPlay(37.5f);
    repository_->stopPlay();
    repository_->stopRecord();
    // Waiting for the last call is enough, because the recorder gets the calls in the order they
    // were made, as the list of names confirms.
    ASSERT_TRUE(recorder().waitForCalls("stopRecord"));
    onCore([&] {
        // Failure results on purpose: the repository passes them on with the tags instead of
        // holding them back.
        paused(Result::NotStarted);
        resumed(Result::NotPaused);
    });
    QStringList names;
    for (const FakeCallLog::Call& call : recorder().calls())
        names << call.name;
    EXPECT_EQ(names, (QStringList {"pausePlay", "resumePlay", "seekPlay", "stopPlay", "stopRecord"}));
    EXPECT_EQ(recorder().calls("seekPlay").first().arguments, QVariantList {37.5f});
    ASSERT_EQ(playPaused.count(), 1);
    EXPECT_EQ(playPaused.first().mid(0, 3), (QVariantList {qint64(3), qint64(30), QString("c.ogg")}));
    EXPECT_EQ(playPaused.first().at(3).value<Result>(), Result::NotStarted);
    ASSERT_EQ(playResumed.count(), 1);
    EXPECT_EQ(playResumed.first().at(3).value<Result>(), Result::NotPaused);
}

TEST_F(AudioDeviceRepositoryTest, AResultForAGoneRepositoryIsDropped)
{
    CoreApi::PlayStarted started;
    recorder().onStartPlay
        = [&](QString, CoreApi::PlayStarted s, CoreApi::PlayStoped, CoreApi::ProgressChanged) { started = s; };
    repository_->startPlay(1, 1, "a.ogg");
    ASSERT_TRUE(recorder().waitForCalls("startPlay"));
    // The recorder's callback outlives the repository here, so firing it must not reach the
    // destroyed object.
    repository_.reset();
    onCore([&] { started(Result::Ok); });
    // No spy is left to read; getting this far without a crash is the check.
    SUCCEED();
}

TEST_F(AudioDeviceRepositoryTest, WithoutARecorderEachOperationWarnsAndNothingFollows)
{
    // The recorder is taken away after SetUp built the repository, so the warnings show that it is
    // looked up for each operation and not kept from construction.
    test_.core->onCoreThread([&] { test_.core->setAudioRecorder(nullptr); });
    LogCapture warnings("app.repositories.audioDeviceRepository", QtWarningMsg);
    QSignalSpy anyRecord(repository_.get(), &IAudioDeviceRepository::recordStarted);
    QSignalSpy anyPlay(repository_.get(), &IAudioDeviceRepository::playStarted);
    repository_->startRecord("v.ogg");
    repository_->stopRecord();
    repository_->cancelRecord();
    repository_->startPlay(1, 1, "a.ogg");
    repository_->stopPlay();
    repository_->pausePlay(1, 1, "a.ogg");
    repository_->resumePlay(1, 1, "a.ogg");
    repository_->seekPlay(10);
    test_.drain();
    // One line for each operation in the order of the calls, so one that stayed silent or warned
    // twice would fail the comparison.
    EXPECT_EQ(warnings.lines(),
              (QStringList {
                  "AudioDeviceRepository startRecord Start record failed to acquire audio device",
                  "AudioDeviceRepository stopRecord Stop record failed to acquire audio device",
                  "AudioDeviceRepository cancelRecord Cancel record failed to acquire audio device",
                  "AudioDeviceRepository startPlay Start play failed to acquire audio device",
                  "AudioDeviceRepository stopPlay Stop play failed to acquire audio device",
                  "AudioDeviceRepository pausePlay Pause play failed to acquire audio device",
                  "AudioDeviceRepository resumePlay Pause play failed to acquire audio device",
                  "AudioDeviceRepository seekPlay Pause play failed to acquire audio device",
              }));
    // Counts are not negative, so a sum of 0 means that both are 0.
    EXPECT_EQ(anyRecord.count() + anyPlay.count(), 0);
}

TEST_F(AudioDeviceRepositoryTest, WithTheCoreGoneNothingHappensAtAll)
{
    {
        // This core lives only as long as the block, unless the repository held on to it, so the
        // calls below find no core.
        const auto gone = std::make_shared<FakeCore>();
        repository_ = std::make_unique<AudioDeviceRepository>(gone);
    }
    LogCapture everything;
    repository_->startRecord("v.ogg");
    repository_->cancelRecord();
    repository_->startPlay(1, 1, "a.ogg");
    repository_->seekPlay(10);
    // Gives work that was queued by mistake a chance to run and log before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(everything.lines().isEmpty()) << everything.lines().join('\n').toStdString();
}

}  // namespace
