#pragma once

#include "entries/messageentry.h"

#include <QString>

// A message carrying a container file. Stand-in: only what the image
// responses read; the full class is still to come.
class AttachmentMessageEntry : public MessageEntry
{
public:
    using MessageEntry::MessageEntry;

    // The attachment's path in the container.
    virtual QString filePath() { return {}; }
};
