/*
 * Derives the playable URL of a voice message from the state and path its attachment stores, and
 * packs URL, waveform and playback into a map for the view. The URL is worked out again after new
 * attachment data and after a change of content state.
 */
#include "models/voicemessageentry.h"

#include <QCoreApplication>

VoiceMessageEntry::VoiceMessageEntry(qint64 id)
    : AttachmentMessageEntry(id, Voice)
{
}

VoiceMessageEntry::~VoiceMessageEntry() = default;

void VoiceMessageEntry::setGhostData(const GhostDataType& ghost)
{
    AttachmentMessageEntry::setGhostData(ghost);
}

void VoiceMessageEntry::setAttachmentData(const AttachmentData& data)
{
    AttachmentMessageEntry::setAttachmentData(data);
    // Must follow the base call, which takes in the data that the URL is derived from.
    updateVoiceUrl();
}

void VoiceMessageEntry::onContentStateChanged()
{
    updateVoiceUrl();
}

void VoiceMessageEntry::updateVoiceUrl()
{
    // Outside these four states the URL is cleared, so that an earlier path doesn't linger.
    switch (storedContentState()) {
    case ContentUploading:
    case ContentAvailable:
    case ContentAvailableForUpload:
    case ContentExporting: voiceUrl_ = QUrl(storedFilePath(), QUrl::TolerantMode); break;
    default: voiceUrl_.clear(); break;
    }
}

void VoiceMessageEntry::setState(State state)
{
    state_ = state;
    // Other states keep the position.
    if (state == Stopped || state == Error)
        playbackProgress_ = 0;
}

void VoiceMessageEntry::takePlaybackFrom(const VoiceMessageEntry& replaced)
{
    state_ = replaced.state_;
    playbackProgress_ = replaced.playbackProgress_;
    // Levels and duration move as a pair, and only while this entry has neither.
    if (levels_.isEmpty() && duration_ == 0) {
        levels_ = replaced.levels_;
        duration_ = replaced.duration_;
    }
}

QUrl VoiceMessageEntry::voiceUrl()
{
    load();
    return voiceUrl_;
}

QString VoiceMessageEntry::displayDescription(int) const
{
    return QCoreApplication::translate("MessageEntry", "Voice message", "Default voice message text");
}

QString VoiceMessageEntry::text() const
{
    return displayDescription(0);
}

QVariantMap VoiceMessageEntry::content() const
{
    QVariantMap map = attachmentContent();
    QVariantList levels;
    levels.reserve(levels_.size());
    // The signedness of char depends on the platform; through qint8 the byte 0xFF reads as -1
    // everywhere.
    for (const char level : levels_)
        levels << int(qint8(level));
    const QString description = displayDescription(0);
    map.insert(QStringLiteral("levels"), levels);
    map.insert(QStringLiteral("voiceUrl"), voiceUrl_);
    map.insert(QStringLiteral("duration"), qlonglong(duration_));
    map.insert(QStringLiteral("playbackProgress"), playbackProgress_);
    map.insert(QStringLiteral("state"), int(state_));
    map.insert(QStringLiteral("text"), description);
    map.insert(QStringLiteral("textPreview"), description);
    return map;
}
