#pragma once

#include "messenger/text/oggopuscommentsinterface.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace CoreApi {

class FileGeneratedInterface;

// Builds the Ogg Opus reader over a container file; the audio side installs
// it. The reader closes the file when it is destroyed.
using OggOpusFileFactory =
    std::function<std::unique_ptr<OggOpusCommentsInterface>(const std::shared_ptr<FileGeneratedInterface>& file)>;
void setOggOpusFileFactory(OggOpusFileFactory factory);

// The levels a voice message's waveform shows: what the recorder writes.
constexpr int kOggOpusMeterLevels = 60;

// The raw "METER" tag, at most its first kOggOpusMeterLevels bytes (a file
// from other people may hold any number); empty when missing.
QByteArray readOggOpusMeter(const std::shared_ptr<FileGeneratedInterface>& file);
QByteArray readOggOpusMeter(OggOpusCommentsInterface& openedFile);

// The "DURATION" tag comes from other people's files: one to ten decimal
// digits and nothing else, at most INT_MAX; anything else is 0.
qint64 parseOggOpusDuration(const QByteArray& value);

// The "DURATION" tag as parseOggOpusDuration reads it.
qint64 readOggOpusDuration(const std::shared_ptr<FileGeneratedInterface>& file);
qint64 readOggOpusDuration(OggOpusCommentsInterface& openedFile);

} // namespace CoreApi
