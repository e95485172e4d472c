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

// The raw "METER" tag; empty when missing.
QByteArray readOggOpusMeter(const std::shared_ptr<FileGeneratedInterface>& file);
QByteArray readOggOpusMeter(OggOpusCommentsInterface& openedFile);

// The "DURATION" tag as a signed 32-bit decimal, widened; 0 when missing or
// not a number.
qint64 readOggOpusDuration(const std::shared_ptr<FileGeneratedInterface>& file);
qint64 readOggOpusDuration(OggOpusCommentsInterface& openedFile);

} // namespace CoreApi
