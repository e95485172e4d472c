/*
 * Passes a group call's player requests on to one shared AudioPlayerOpusGroup, which takes over
 * the receive cipher while its plain address stays here for receiveCipher.
 */
#include "core/api/calls/opusgroupcallplayer.h"

#include "core/rtaudio/audioplayeropusgroup.h"

OpusGroupCallPlayer::OpusGroupCallPlayer(JitterBuffer::Clock clock)
    : player_(std::make_shared<AudioPlayerOpusGroup>(std::move(clock)))
{
}

OpusGroupCallPlayer::~OpusGroupCallPlayer() = default;

std::shared_ptr<AudioPlayerInterface> OpusGroupCallPlayer::audioPlayer() { return player_; }

void OpusGroupCallPlayer::pauseAll() { player_->pauseAll(); }

void OpusGroupCallPlayer::resumeAll() { player_->resumeAll(); }

AudioPacketCipher* OpusGroupCallPlayer::receiveCipher() { return cipher_.load(); }

void OpusGroupCallPlayer::setReceiveCipher(std::unique_ptr<AudioPacketCipher> cipher)
{
    // The address has to be read first, because the move below gives the cipher away.
    cipher_.store(cipher.get());
    player_->setReceiveCipher(std::move(cipher));
}

GroupCallPlayerFactory OpusGroupCallPlayer::factory()
{
    return [] { return std::make_shared<OpusGroupCallPlayer>(); };
}
