/*
 * Keeps the one input processor and the one player in use, each in a slot with its own mutex.
 * Installing follows a priority rule shared by both slots, and removing works only for the object
 * that is still installed. The getters return shared pointers, so an object stays alive for its
 * user even when it is replaced meanwhile. Code that needs both locks at once takes the input lock
 * first.
 */
#include "core/rtaudio/audioinputoutputinterface.h"

#include "core/rtaudio/audioinputprocessorinterface.h"
#include "core/rtaudio/audioplayerinterface.h"

namespace {

// The install rule shared by processors and players, under the caller's lock.
template<typename Object, typename Callback>
bool installAudioObject(std::shared_ptr<Object>& installed, const std::shared_ptr<Object>& candidate,
                        const Callback& onReplaced)
{
    if (installed && candidate) {
        // Only an ordinary candidate facing a priority object is refused; between equals the
        // newcomer wins. A null candidate skips this block and empties the slot, even of a
        // priority object, without calling onReplaced.
        if (installed->isPriority() && !candidate->isPriority())
            return false;
        // Runs under the slot's non-recursive mutex and before the swap, so the callback must not
        // call back into methods that lock the same slot.
        if (onReplaced)
            onReplaced(installed);
    }
    installed = candidate;
    return true;
}

// Clears `installed` only when it is `object`, under the caller's lock.
template<typename Object>
bool removeAudioObject(std::shared_ptr<Object>& installed, const std::shared_ptr<Object>& object)
{
    // Compared by identity, so an owner that was already replaced cannot remove its successor.
    if (!object || installed != object)
        return false;
    installed.reset();
    return true;
}

}  // namespace

AudioInputOutputInterface::AudioInputOutputInterface() = default;

AudioInputOutputInterface::~AudioInputOutputInterface() = default;

bool AudioInputOutputInterface::setInputProcessor(const std::shared_ptr<AudioInputProcessorInterface>& processor,
                                                  const ProcessorReplaced& onReplaced)
{
    std::lock_guard<std::mutex> lock(inputMutex_);
    return installAudioObject(inputProcessor_, processor, onReplaced);
}

bool AudioInputOutputInterface::setPlayer(const std::shared_ptr<AudioPlayerInterface>& player,
                                          const PlayerReplaced& onReplaced)
{
    std::lock_guard<std::mutex> lock(playerMutex_);
    return installAudioObject(player_, player, onReplaced);
}

bool AudioInputOutputInterface::setInputProcessorAndPlayer(
    const std::shared_ptr<AudioInputProcessorInterface>& processor, const ProcessorReplaced& onProcessorReplaced,
    const std::shared_ptr<AudioPlayerInterface>& player, const PlayerReplaced& onPlayerReplaced)
{
    // Everything is checked before either slot is touched, so a refusal changes nothing. With both
    // candidates of priority, no later step can refuse and leave only half of the pair installed.
    if (!processor || !player || !processor->isPriority() || !player->isPriority())
        return false;
    std::lock_guard<std::mutex> inputLock(inputMutex_);
    if (inputProcessor_ && onProcessorReplaced)
        onProcessorReplaced(inputProcessor_);
    inputProcessor_ = processor;
    // Taken while the input lock is still held; code locking the two in the opposite order could
    // deadlock with this.
    std::lock_guard<std::mutex> playerLock(playerMutex_);
    if (player_ && onPlayerReplaced)
        onPlayerReplaced(player_);
    player_ = player;
    return true;
}

bool AudioInputOutputInterface::hasInputProcessor()
{
    std::lock_guard<std::mutex> lock(inputMutex_);
    return inputProcessor_ != nullptr;
}

bool AudioInputOutputInterface::hasPlayer()
{
    std::lock_guard<std::mutex> lock(playerMutex_);
    return player_ != nullptr;
}

bool AudioInputOutputInterface::removeInputProcessor(const std::shared_ptr<AudioInputProcessorInterface>& processor)
{
    std::lock_guard<std::mutex> lock(inputMutex_);
    return removeAudioObject(inputProcessor_, processor);
}

bool AudioInputOutputInterface::removePlayer(const std::shared_ptr<AudioPlayerInterface>& player)
{
    std::lock_guard<std::mutex> lock(playerMutex_);
    return removeAudioObject(player_, player);
}

bool AudioInputOutputInterface::holdsPriorityObject()
{
    {
        // This lock is released before the player's is taken, so the answer is not a snapshot of
        // both slots at one moment.
        std::lock_guard<std::mutex> lock(inputMutex_);
        if (inputProcessor_ && inputProcessor_->isPriority())
            return true;
    }
    std::lock_guard<std::mutex> lock(playerMutex_);
    return player_ && player_->isPriority();
}

std::shared_ptr<AudioInputProcessorInterface> AudioInputOutputInterface::inputProcessor()
{
    std::lock_guard<std::mutex> lock(inputMutex_);
    // The copy outlives the lock: the caller may go on using a processor that has since left the
    // slot.
    return inputProcessor_;
}

std::shared_ptr<AudioPlayerInterface> AudioInputOutputInterface::player()
{
    std::lock_guard<std::mutex> lock(playerMutex_);
    return player_;
}

void AudioInputOutputInterface::setInstalledProcessorMute(bool mute)
{
    std::lock_guard<std::mutex> lock(inputMutex_);
    // Called under the lock, so the processor cannot be replaced halfway. With an empty slot the
    // wish is dropped, not kept for the next processor.
    if (inputProcessor_)
        inputProcessor_->setMute(mute);
}

void AudioInputOutputInterface::setInstalledPlayerTmpMuteMode(bool mute)
{
    std::lock_guard<std::mutex> lock(playerMutex_);
    // The player's setTmpMuteMode() runs under playerMutex_ and so must not reach back into this
    // slot.
    if (player_)
        player_->setTmpMuteMode(mute);
}
