#pragma once

// The content and playback states of message entries, which the chat
// service sets on cached entries. The entries of the chat screen take these
// as bases, so that MessageEntry::ContentState and VoiceMessageEntry::State
// name the same types (and their values) as the service does.

#include <QObject>

struct MessageContentStates
{
    Q_GADGET
public:
    enum ContentState {
        ContentAbsent = 0,
        ContentUploading = 1,
        ContentAvailableForDownload = 2,
        ContentDownloading = 3,
        ContentAvailable = 4,
        ContentCanceled = 5,
        ContentDownloadError = 6,
        ContentAvailableForUpload = 7,
        ContentExporting = 8,
        ContentImporting = 9,
        ContentError = 10,
    };
    Q_ENUM(ContentState)
};

struct VoicePlaybackStates
{
    enum State {
        Playing = 0,
        Stopped = 1,
        Paused = 2,
        Error = 3,
    };
};
