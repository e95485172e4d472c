#pragma once

#include "models/attachmentmessageentry.h"

// A recorded voice message with its playback state and amplitude levels.
// Loaded on first use: the repository then reads the voice file's data.
class VoiceMessageEntry : public AttachmentMessageEntry, public VoicePlaybackStates
{
public:
    explicit VoiceMessageEntry(qint64 id);
    ~VoiceMessageEntry() override;

    void setGhostData(const GhostDataType& ghost) override;
    QString displayDescription(int flags) const override;
    QString text() const override;
    QVariantMap content() const override;
    void setAttachmentData(const AttachmentData& data) override;

    // Stopped and Error rewind the playback.
    void setState(State state);
    void setPlaybackProgress(float progress) { playbackProgress_ = progress; }
    void setDuration(qint64 durationMs) { duration_ = durationMs; }
    void setLevels(const QByteArray& levels) { levels_ = levels; }
    // The playback is the client's own, not the core's: a new reading of
    // the message takes it over from the entry it replaces, with the
    // waveform until its own has loaded.
    void takePlaybackFrom(const VoiceMessageEntry& replaced);

    State state() const { return state_; }
    // Loads on demand.
    QUrl voiceUrl();
    float playbackProgress() const { return playbackProgress_; }
    qint64 duration() const { return duration_; }
    const QByteArray& levels() const { return levels_; }

protected:
    void onContentStateChanged() override;

private:
    void updateVoiceUrl();

    State state_ = Stopped;
    QUrl voiceUrl_;
    float playbackProgress_ = 0;
    qint64 duration_ = 0;
    QByteArray levels_;
};
