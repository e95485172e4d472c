/*
 * Exercises the platform-independent part of the audio device directly on the test's thread,
 * without a back end: which player or processor may replace which, muting, the far-end buffer and
 * the processing stages. Audio travels in blocks of 160 samples, 10 ms at 16 kHz. The far-end
 * block is written first, and the capture call that follows takes it out of the buffer again. The
 * stage tests activate the device before the first block, since far-end audio written earlier is
 * dropped. Noise comes from generators with fixed seeds, so the input is the same in each run.
 */
#include "core/rtaudio/audioiobase.h"
#include "core/rtaudio/audiosamples.h"

#include "fakeaudioobjects.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The device base with its installed objects in view.
class InspectableAudioDevice : public CoreApi::AudioInputOutputBase
{
public:
    using AudioInputOutputInterface::inputProcessor;
    using AudioInputOutputInterface::player;
};

// What sits in a slot of the device: nothing, an object with priority (a call) or one without (a
// voice message).
enum class Installed { None, Priority, Voice };

struct InstallCase {
    const char* name;
    Installed installed;
    Installed candidate;  // None: null
    bool result;
    bool candidateTakesPlace;  // otherwise the installed one stays
    // How often the callback for a replaced object runs. It stays 0 when the installation is
    // refused, when the slot was empty and when null takes the place of a call.
    int replacedCalls;
};

// One combination is refused, a voice object over a call. Null is accepted even over a call; it
// empties the slot and returns true.
const InstallCase kInstallCases[] = {
    {"voice over call", Installed::Priority, Installed::Voice, false, false, 0},
    {"null over call", Installed::Priority, Installed::None, true, true, 0},
    {"call over call", Installed::Priority, Installed::Priority, true, true, 1},
    {"call over voice", Installed::Voice, Installed::Priority, true, true, 1},
    {"voice over voice", Installed::Voice, Installed::Voice, true, true, 1},
    {"voice into an empty device", Installed::None, Installed::Voice, true, true, 0},
    {"null into an empty device", Installed::None, Installed::None, true, true, 0},
};

// Builds a test object whose constructor flag says whether it has priority. For None it returns
// null, so the same code covers the rows that install or remove nothing.
template<typename Object>
std::shared_ptr<Object> makeAudioObject(Installed kind)
{
    if (kind == Installed::None)
        return nullptr;
    return std::make_shared<Object>(kind == Installed::Priority);
}

TEST(AudioInputOutputBaseTest, InstallsPlayersAndProcessorsByTheirPriority)
{
    for (const InstallCase& c : kInstallCases) {
        SCOPED_TRACE(c.name);
        InspectableAudioDevice device;

        auto installedPlayer = makeAudioObject<ScriptedPlayer>(c.installed);
        auto candidatePlayer = makeAudioObject<ScriptedPlayer>(c.candidate);
        ASSERT_TRUE(device.setPlayer(installedPlayer, {}));
        std::vector<std::shared_ptr<AudioPlayerInterface>> replacedPlayers;
        EXPECT_EQ(device.setPlayer(candidatePlayer,
                                   [&](const std::shared_ptr<AudioPlayerInterface>& old) {
                                       replacedPlayers.push_back(old);
                                   }),
                  c.result);
        // Installed and candidate are separate objects even when they are of the same kind, so
        // comparing pointers shows which of them is in place. For a null candidate the expected
        // player is null.
        EXPECT_EQ(device.player(), c.candidateTakesPlace ? candidatePlayer : installedPlayer);
        EXPECT_EQ(device.hasPlayer(), device.player() != nullptr);
        // Stops here on a wrong count, since front() below must not be called on an empty vector.
        ASSERT_EQ(static_cast<int>(replacedPlayers.size()), c.replacedCalls);
        if (c.replacedCalls) {
            EXPECT_EQ(replacedPlayers.front(), installedPlayer);
        }

        auto installedProcessor = makeAudioObject<RecordingInputProcessor>(c.installed);
        auto candidateProcessor = makeAudioObject<RecordingInputProcessor>(c.candidate);
        ASSERT_TRUE(device.setInputProcessor(installedProcessor, {}));
        int replacedProcessors = 0;
        EXPECT_EQ(device.setInputProcessor(candidateProcessor,
                                           [&](const std::shared_ptr<AudioInputProcessorInterface>& old) {
                                               EXPECT_EQ(old, installedProcessor);
                                               ++replacedProcessors;
                                           }),
                  c.result);
        EXPECT_EQ(device.inputProcessor(), c.candidateTakesPlace ? candidateProcessor : installedProcessor);
        EXPECT_EQ(device.hasInputProcessor(), device.inputProcessor() != nullptr);
        EXPECT_EQ(replacedProcessors, c.replacedCalls);
    }
}

TEST(AudioInputOutputBaseTest, ProcessorAndPlayerForACallMustBothBePriorityObjects)
{
    InspectableAudioDevice device;
    // Both slots start with voice objects, which a call may replace. A refusal below is thus due
    // to the arguments and not to what is installed.
    auto recorder = std::make_shared<RecordingInputProcessor>(false);
    auto voicePlayer = std::make_shared<ScriptedPlayer>(false);
    ASSERT_TRUE(device.setInputProcessor(recorder, {}));
    ASSERT_TRUE(device.setPlayer(voicePlayer, {}));

    auto encoder = std::make_shared<RecordingInputProcessor>(true);
    auto callPlayer = std::make_shared<ScriptedPlayer>(true);
    int callbacks = 0;
    auto countProcessor = [&](const std::shared_ptr<AudioInputProcessorInterface>&) { ++callbacks; };
    auto countPlayer = [&](const std::shared_ptr<AudioPlayerInterface>&) { ++callbacks; };
    struct Refused {
        const char* name;
        std::shared_ptr<AudioInputProcessorInterface> processor;
        std::shared_ptr<AudioPlayerInterface> player;
    };
    // A row has one unsuitable argument and one good one. If the device installed the good half
    // before refusing, the checks on both slots would notice.
    const Refused refused[] = {
        {"null processor", nullptr, callPlayer},
        {"null player", encoder, nullptr},
        {"voice recorder", std::make_shared<RecordingInputProcessor>(false), callPlayer},
        {"voice player", encoder, std::make_shared<ScriptedPlayer>(false)},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(device.setInputProcessorAndPlayer(r.processor, countProcessor, r.player, countPlayer));
        EXPECT_EQ(device.inputProcessor(), recorder);
        EXPECT_EQ(device.player(), voicePlayer);
        EXPECT_EQ(callbacks, 0);
    }

    std::shared_ptr<AudioInputProcessorInterface> oldProcessor;
    std::shared_ptr<AudioPlayerInterface> oldPlayer;
    // Each callback receives the object from its own slot, the recorder in the first and the voice
    // player in the second.
    EXPECT_TRUE(device.setInputProcessorAndPlayer(
        encoder, [&](const std::shared_ptr<AudioInputProcessorInterface>& old) { oldProcessor = old; }, callPlayer,
        [&](const std::shared_ptr<AudioPlayerInterface>& old) { oldPlayer = old; }));
    EXPECT_EQ(oldProcessor, recorder);
    EXPECT_EQ(oldPlayer, voicePlayer);
    EXPECT_EQ(device.inputProcessor(), encoder);
    EXPECT_EQ(device.player(), callPlayer);

    // The voice recorder now cannot take the call encoder's place.
    EXPECT_FALSE(device.setInputProcessor(recorder, {}));
    EXPECT_EQ(device.inputProcessor(), encoder);
}

TEST(AudioInputOutputBaseTest, TemporaryMuteRestoresTheMicrophoneMuteSetBefore)
{
    // Runs with the microphone open and with it muted, because a temporary mute that simply
    // unmuted at its end would pass with the first value alone.
    for (int before : {0, 1}) {
        SCOPED_TRACE(before);
        CoreApi::AudioInputOutputBase device;
        auto processor = std::make_shared<RecordingInputProcessor>(true);
        auto player = std::make_shared<ScriptedPlayer>(true);
        ASSERT_TRUE(device.setInputProcessorAndPlayer(processor, {}, player, {}));
        device.setMicrophoneMute(before);
        EXPECT_EQ(processor->isMuted(), before == 1);

        device.setTmpMuteMode(true);
        EXPECT_EQ(device.microphoneMute(), 1);
        EXPECT_TRUE(processor->isMuted());
        device.setTmpMuteMode(false);
        EXPECT_EQ(device.microphoneMute(), before);
        EXPECT_EQ(processor->isMuted(), before == 1);
        // The player hears of the temporary mute only; setMicrophoneMute() does not reach it.
        EXPECT_EQ(player->tmpMuteCalls(), (std::vector<bool>{true, false}));
        // The processor is told on each change of mode, even if its state stays the same: for
        // before = 1 the list is true, true, true, and for before = 0 it is false, true, false.
        EXPECT_EQ(processor->muteCalls(), (std::vector<bool>{before == 1, true, before == 1}));
    }
}

TEST(AudioInputOutputBaseTest, FixedAnswersOfTheBase)
{
    CoreApi::AudioInputOutputBase device;
    // 1280 bytes are 40 ms of 16-bit mono at 16 kHz, at 32 bytes per ms.
    EXPECT_EQ(device.ioDelayBytes(), 1280);
    EXPECT_FALSE(device.hasPlatformFeature(0));
    EXPECT_FALSE(device.isActive());
    EXPECT_FALSE(device.isAnyProcessingOn());
    // -1 means that no delay has been measured yet; the echo tests below rely on that.
    EXPECT_EQ(device.measuredEchoDelay(), -1);
    LogCapture log("default", QtDebugMsg);
    device.setLoudSpeaker(true);
    EXPECT_EQ(log.lines(), QStringList{"!!!! method setLoudSpeaker must be overloaded for your platform"});
}

TEST(AudioInputOutputBaseTest, EachActivationStartsWithAnEmptyFarEndBuffer)
{
    CoreApi::AudioInputOutputBase device;
    // 160 floats of 4 bytes each are the 640 bytes passed below: the size argument counts bytes,
    // not samples.
    const std::vector<float> block(160, 0.25f);
    device.writeFarEndFloat(block.data(), 640);  // before any activation: nowhere to go
    EXPECT_EQ(device.farEndFill(), 0);

    device.setActive(true, true);
    EXPECT_TRUE(device.isActive());
    // 50 blocks of 640 bytes offer 32000 bytes, more than the 25600 that fit, which are 40 blocks.
    for (int i = 0; i < 50; ++i)
        device.writeFarEndFloat(block.data(), 640);
    EXPECT_EQ(device.farEndFill(), 25600);  // never beyond its 25600 bytes
    device.setActive(false, false);
    EXPECT_FALSE(device.isActive());
    // Stopping leaves the buffer as it is. The next activation empties it, so that old audio does
    // not serve as the far end of a new session.
    EXPECT_EQ(device.farEndFill(), 25600);
    device.setActive(true, false);
    EXPECT_EQ(device.farEndFill(), 0);
}

// A sine at the fixed rate of 16 kHz that starts at phase zero.
std::vector<float> sineAt(double frequency, double amplitude, int samples)
{
    std::vector<float> out(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        out[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * i / 16000.0));
    return out;
}

TEST(AudioInputOutputBaseTest, WithAllStagesOffABlockPassesThroughWithOrWithoutFarEndAudio)
{
    const double minus6dBFS = std::pow(10.0, -6.0 / 20.0);
    const std::vector<float> sine = sineAt(1000, minus6dBFS, 16000);
    for (bool farEnd : {false, true}) {
        SCOPED_TRACE(farEnd);
        CoreApi::AudioInputOutputBase device;
        device.setActive(true, true);
        std::vector<float> out(160);
        double worst = 0;
        // `block` is the offset of the first sample, not a block number. The condition leaves out
        // a last block shorter than 160 samples, which the device would read past the end.
        for (size_t block = 0; block + 160 <= sine.size(); block += 160) {
            if (farEnd) {
                // A loud constant, so that far-end audio leaking into the output would exceed the
                // tolerance of 1e-6 by far.
                const std::vector<float> far(160, -0.75f);
                device.writeFarEndFloat(far.data(), 640);
            }
            device.processCaptureFloat(sine.data() + block, out.data());
            for (size_t i = 0; i < 160; ++i)
                worst = std::max(worst, std::fabs(double(out[i]) - sine[block + i]));
            // The capture call takes its far-end block from the buffer even with all stages off.
            // Otherwise the buffer would fill up, and a stage switched on later would get audio
            // that is too old.
            EXPECT_EQ(device.farEndFill(), 0);
        }
        EXPECT_LE(worst, 1e-6);

        std::vector<int16_t> pcmIn(160);
        for (size_t i = 0; i < 160; ++i)
            pcmIn[i] = pcmScaleToInt16(unitToPcmScale(sine[i]));
        std::vector<int16_t> pcmOut(160);
        // The 16-bit path has to return the same integers, with no tolerance.
        device.processCapture16(pcmIn.data(), pcmOut.data());
        EXPECT_EQ(pcmOut, pcmIn);
    }
}

TEST(AudioSampleConversionTest, ScalesAsymmetricallyAndRoundsHalfAwayFromZeroWithSaturation)
{
    struct Case {
        float in;
        int16_t out;
    };
    // Halves go away from zero, as in 0.5 to 1 and -0.5 to -1, while 1.49 still gives 1. Values
    // beyond the 16-bit range stop at its ends, and NaN gives 0, since converting it to an integer
    // directly is undefined.
    const Case cases[] = {{32766.5f, 32767}, {-32767.5f, -32768}, {0.5f, 1},        {-0.5f, -1},
                          {40000.0f, 32767}, {-40000.0f, -32768}, {1.49f, 1},       {-1.51f, -2},
                          {32767.0f, 32767}, {-32768.0f, -32768}, {NAN, 0},         {0.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(pcmScaleToInt16(c.in), c.out);
    }
    // Positive values scale by 32767 and negative ones by 32768, so both ends of the unit range
    // meet the ends of the 16-bit range. Hence 0.5 gives 16383.5, and -16384 gives exactly -0.5 on
    // the way back.
    EXPECT_EQ(unitToPcmScale(1.0f), 32767.0f);
    EXPECT_EQ(unitToPcmScale(-1.0f), -32768.0f);
    EXPECT_EQ(unitToPcmScale(0.5f), 16383.5f);
    EXPECT_EQ(pcmScaleToUnit(-16384.0f), -0.5f);
    EXPECT_FLOAT_EQ(pcmScaleToUnit(32767.0f), 1.0f);
    EXPECT_EQ(pcmScaleToUnit(-32768.0f), -1.0f);
}

// Sum of the squared samples, added up in double. Dividing two such sums over the same number of
// samples gives a power ratio.
double blockEnergy(const float* samples, int count)
{
    double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return sum;
}

// Far end white noise, near end its copy 20 ms later at -6 dB, in 10 ms blocks.
struct EchoScene {
    std::vector<float> far;
    std::vector<float> near;

    explicit EchoScene(int seconds)
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        const int samples = seconds * 16000;
        far.resize(static_cast<size_t>(samples));
        // The first 320 samples of the near end stay silent, because the echo of the first far-end
        // sample arrives only after 20 ms. Starting the copy loop at 320 also keeps the index i -
        // 320 from going negative.
        near.assign(static_cast<size_t>(samples), 0.0f);
        for (int i = 0; i < samples; ++i)
            far[static_cast<size_t>(i)] = noise(random);
        for (int i = 320; i < samples; ++i)
            near[static_cast<size_t>(i)] = 0.5f * far[static_cast<size_t>(i - 320)];
    }
};

TEST(AudioInputOutputBaseTest, EchoCancellationTakesTheDelayedFarEndOutOfTheCapture)
{
    CoreApi::AudioInputOutputBase device;
    device.setActive(true, true);
    device.setEchoCancellation(true, 1, true, true);
    ASSERT_TRUE(device.isEchoCancellationOn());
    const EchoScene scene(4);
    std::vector<float> out(160);
    double inEnergy = 0;
    double outEnergy = 0;
    for (size_t block = 0; block + 160 <= scene.far.size(); block += 160) {
        // The far end goes in before the capture block of the same time, as the echo canceller
        // needs the reference by the time it sees the echo.
        device.writeFarEndFloat(scene.far.data() + block, 640);
        device.processCaptureFloat(scene.near.data() + block, out.data());
        if (block == 0) {
            EXPECT_EQ(device.measuredEchoDelay(), -1);
        }
        // The first two of the four seconds are left for the canceller to adapt and do not count
        // towards the result.
        if (block >= 2 * 16000) {
            inEnergy += blockEnergy(scene.near.data() + block, 160);
            outEnergy += blockEnergy(out.data(), 160);
        }
    }
    const double reductionDb = 10 * std::log10(inEnergy / outEnergy);
    RecordProperty("EchoReductionDb", std::to_string(reductionDb));
    // 6 dB means that about a quarter of the echo's energy may remain.
    EXPECT_GE(reductionDb, 6.0);
}

TEST(AudioInputOutputBaseTest, AllThreeStagesKeepTheOutputInRange)
{
    CoreApi::AudioInputOutputBase device;
    device.setActive(true, true);
    device.setEchoCancellation(true, 1, true, true);
    device.setGainControl(true, 3, 9, false);
    device.setNoiseSuppression(true);
    ASSERT_TRUE(device.isAnyProcessingOn());
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const std::vector<float> loud = sineAt(440, 1.0, 3 * 16000);
    std::vector<float> in(160);
    std::vector<float> out(160);
    int outside = 0;
    for (size_t block = 0; block + 160 <= loud.size(); block += 160) {
        // Far-end audio only half of the time.
        if ((block / 160) % 2 == 0) {
            for (float& s : in)
                s = noise(random);
            device.writeFarEndFloat(in.data(), 640);
        }
        // The full-scale sine plus noise can reach 1.3, so the input is limited first; a value out
        // of range in the output then comes from the stages.
        for (size_t i = 0; i < 160; ++i)
            in[i] = std::clamp(loud[block + i] + 0.3f * noise(random), -1.0f, 1.0f);
        device.processCaptureFloat(in.data(), out.data());
        for (float s : out)
            if (!(s >= -1.0f && s <= 1.0f))
                ++outside;
    }
    EXPECT_EQ(outside, 0);
}

TEST(AudioInputOutputBaseTest, SixteenBitPathReportsTheMeasuredDelayOnce)
{
    // Installed before the device is made and from debug level on, so that the delay report is
    // caught whenever it comes.
    LogCapture log("default", QtDebugMsg);
    CoreApi::AudioInputOutputBase device;
    device.setActive(true, true);
    device.setEchoCancellation(true, 1, true, true);
    const EchoScene scene(12);
    std::vector<int16_t> far(160);
    std::vector<int16_t> near(160);
    std::vector<int16_t> out(160);
    int firstReportBlock = -1;
    for (size_t block = 0; block + 160 <= scene.far.size(); block += 160) {
        for (size_t i = 0; i < 160; ++i) {
            far[i] = pcmScaleToInt16(unitToPcmScale(scene.far[block + i]));
            near[i] = pcmScaleToInt16(unitToPcmScale(scene.near[block + i]));
        }
        device.writeFarEnd16(far.data(), 320);
        // The value from before the call shows in which block the delay changes from -1 to a
        // measurement. Until then it must stay at -1.
        const int before = device.measuredEchoDelay();
        device.processCapture16(near.data(), out.data());
        if (before == -1 && device.measuredEchoDelay() != -1)
            firstReportBlock = static_cast<int>(block / 160);
        if (firstReportBlock < 0) {
            EXPECT_EQ(device.measuredEchoDelay(), -1);
        }
    }
    // The first block cannot yield a measurement: its near end is still silent, as the echo starts
    // in the third block.
    ASSERT_GE(firstReportBlock, 1);
    const QStringList reports = log.lines().filter(QRegularExpression("^delay measured"));
    // The loop goes on after the first measurement, up to 12 s of audio, and still there must be a
    // single report.
    ASSERT_EQ(reports.size(), 1);
    // The space after the number makes the match complete: without it a measured delay of 2 would
    // also match a report of 20.
    EXPECT_TRUE(reports.front().startsWith(QStringLiteral("delay measured %1 ").arg(device.measuredEchoDelay())))
        << reports.front().toStdString();
}

}  // namespace
