#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class AudioInputProcessorInterface;
class AudioPlayerInterface;

// The one audio device of the core. At most one input processor and one
// player are installed at a time; a call's objects (priority objects) cannot
// be replaced by voice-message objects. The device only ever uses them
// through shared pointers copied under the respective lock, so removing one
// never destroys an object the device thread is still using.
class AudioInputOutputInterface
{
public:
    using ProcessorReplaced = std::function<void(const std::shared_ptr<AudioInputProcessorInterface>&)>;
    using PlayerReplaced = std::function<void(const std::shared_ptr<AudioPlayerInterface>&)>;

    AudioInputOutputInterface();
    virtual ~AudioInputOutputInterface();
    AudioInputOutputInterface(const AudioInputOutputInterface&) = delete;
    AudioInputOutputInterface& operator=(const AudioInputOutputInterface&) = delete;

    virtual void reserved1(void*) {}
    virtual void reserved2(void*) {}

    // False, and nothing changes, when a priority processor is installed and
    // the new one is not; null always removes. onReplaced gets the installed
    // object before a non-null one takes its place.
    virtual bool setInputProcessor(const std::shared_ptr<AudioInputProcessorInterface>& processor,
                                   const ProcessorReplaced& onReplaced);
    virtual bool setPlayer(const std::shared_ptr<AudioPlayerInterface>& player, const PlayerReplaced& onReplaced);
    // For a call: both must be present and priority objects; they replace
    // whatever is installed.
    virtual bool setInputProcessorAndPlayer(const std::shared_ptr<AudioInputProcessorInterface>& processor,
                                            const ProcessorReplaced& onProcessorReplaced,
                                            const std::shared_ptr<AudioPlayerInterface>& player,
                                            const PlayerReplaced& onPlayerReplaced);
    virtual bool hasInputProcessor();
    virtual bool hasPlayer();
    // Remove that object only while it is the one installed, so that a
    // voice object's owner never takes a call's objects off the device.
    bool removeInputProcessor(const std::shared_ptr<AudioInputProcessorInterface>& processor);
    bool removePlayer(const std::shared_ptr<AudioPlayerInterface>& player);
    // A call's object is installed: the device must stay on for it.
    bool holdsPriorityObject();

    virtual void setActive(bool active, bool forCall) = 0;
    virtual bool isActive() = 0;
    virtual void setMicrophoneMute(int mute) = 0;
    virtual void setLoudSpeaker(bool enabled) = 0;
    virtual void setTmpMuteMode(bool mute) = 0;
    virtual bool hasPlatformFeature(int feature) = 0;
    virtual void setEchoCancellation(bool enable, int nlpMode, bool delayAgnostic, bool extendedFilter) = 0;
    virtual void setGainControl(bool enable, int16_t targetLevelDbfs, int16_t compressionGainDb, bool limiterOff) = 0;
    virtual void setNoiseSuppression(bool enable) = 0;
    // The capture-to-render delay, in bytes of 16-bit 16 kHz mono.
    virtual int ioDelayBytes() = 0;
    virtual void writeFarEnd16(const void* data, int bytes) = 0;
    virtual void writeFarEndFloat(const void* data, int bytes) = 0;
    // One 10 ms block of 160 samples.
    virtual void processCapture16(const int16_t* in, int16_t* out) = 0;
    virtual void processCaptureFloat(const float* in, float* out) = 0;

protected:
    // Copies of the installed objects, for the device thread.
    std::shared_ptr<AudioInputProcessorInterface> inputProcessor();
    std::shared_ptr<AudioPlayerInterface> player();
    // Reach the installed object under its lock (nothing when none is).
    void setInstalledProcessorMute(bool mute);
    void setInstalledPlayerTmpMuteMode(bool mute);

private:
    std::mutex inputMutex_;
    std::shared_ptr<AudioInputProcessorInterface> inputProcessor_;
    std::mutex playerMutex_;
    std::shared_ptr<AudioPlayerInterface> player_;
};
