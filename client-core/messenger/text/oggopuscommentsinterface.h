#pragma once

#include <QByteArray>

namespace CoreApi {

// What the voice-message tag readers need of an Ogg Opus voice file: open it
// and look up one comment of its OpusTags header.
class OggOpusCommentsInterface
{
public:
    virtual ~OggOpusCommentsInterface() = default;

    // Mode 0 reads the existing headers; 0 on success.
    virtual int open(int mode) = 0;
    // The text after the first "=" of the first comment whose key equals the
    // tag exactly; a null byte array when none does.
    virtual QByteArray readComment(const QByteArray& tag) = 0;
};

} // namespace CoreApi
