#pragma once

#include "entries/attachmentmessageentry.h"

#include <QByteArray>
#include <QUrl>

// A voice message. Stand-in: the playback state, the voice file URL and the
// file's duration and levels, which the repositories and the chat service
// set; the full class is still to come.
class VoiceMessageEntry : public AttachmentMessageEntry, public VoicePlaybackStates
{
public:
    explicit VoiceMessageEntry(qint64 id)
        : AttachmentMessageEntry(id, Voice)
    {
    }

    using VoicePlaybackStates::State;

    State state() const { return state_; }
    // Stopped and Error put the playback position back to 0.
    void setState(State state)
    {
        state_ = state;
        if (state == Stopped || state == Error)
            playbackProgress_ = 0;
    }
    float playbackProgress() const { return playbackProgress_; }
    void setPlaybackProgress(float progress) { playbackProgress_ = progress; }

    // The voice file while its content is in the container.
    QUrl voiceUrl() const
    {
        switch (storedContentState()) {
        case ContentUploading:
        case ContentAvailable:
        case ContentAvailableForUpload:
        case ContentExporting:
            return QUrl(const_cast<VoiceMessageEntry*>(this)->filePath(), QUrl::TolerantMode);
        default:
            return {};
        }
    }
    qint64 duration() const { return duration_; }
    void setDuration(qint64 duration) { duration_ = duration; }
    const QByteArray& levels() const { return levels_; }
    void setLevels(const QByteArray& levels) { levels_ = levels; }

private:
    State state_ = Stopped;
    float playbackProgress_ = 0;
    qint64 duration_ = 0;
    QByteArray levels_;
};
