/*
 * Gets the waveform levels and the duration of a voice message out of its Ogg Opus tags. Given a
 * file, it copies the installed factory, opens the file through it and reads one tag; given an
 * opened reader, it goes straight to the tag. Both ways end in the same trimming or parsing.
 */
#include "messenger/text/voicemessagetags.h"

#include "core/utils/dcheckmessage.h"

#include <QMutex>
#include <QMutexLocker>

#include <limits>

namespace CoreApi {

namespace {

const QByteArray kMeterTag = QByteArrayLiteral("METER");
const QByteArray kDurationTag = QByteArrayLiteral("DURATION");

QMutex& factoryMutex()
{
    static QMutex mutex;
    return mutex;
}

OggOpusFileFactory& factorySlot()
{
    static OggOpusFileFactory factory;
    return factory;
}

// Opens the file for reading (a file that fails to open simply has no tags)
// and reads one comment; the reader closes the file as it goes.
QByteArray readTag(const std::shared_ptr<FileGeneratedInterface>& file, const QByteArray& tag)
{
    // The factory is copied under the lock and called after it, so opening a file does not block
    // other threads that read tags or install a factory.
    OggOpusFileFactory factory;
    {
        QMutexLocker lock(&factoryMutex());
        factory = factorySlot();
    }
    DCHECK(factory) << "No Ogg Opus reader installed";
    if (!factory || !file)
        return QByteArray();
    std::unique_ptr<OggOpusCommentsInterface> reader = factory(file);
    if (!reader)
        return QByteArray();
    reader->open(0);
    return reader->readComment(tag);
}

} // namespace

qint64 parseOggOpusDuration(const QByteArray& value)
{
    // Ten digits stay below 10,000,000,000, so the sum cannot overflow a qint64. "2147483648"
    // passes this check and the loop, and becomes 0 only at the INT_MAX test; "007" gives 7.
    if (value.isEmpty() || value.size() > 10)
        return 0;
    qint64 duration = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return 0;
        duration = duration * 10 + (c - '0');
    }
    return duration <= std::numeric_limits<qint32>::max() ? duration : 0;
}

void setOggOpusFileFactory(OggOpusFileFactory factory)
{
    QMutexLocker lock(&factoryMutex());
    factorySlot() = std::move(factory);
}

QByteArray readOggOpusMeter(const std::shared_ptr<FileGeneratedInterface>& file)
{
    return readTag(file, kMeterTag).left(kOggOpusMeterLevels);
}

QByteArray readOggOpusMeter(OggOpusCommentsInterface& openedFile)
{
    return openedFile.readComment(kMeterTag).left(kOggOpusMeterLevels);
}

qint64 readOggOpusDuration(const std::shared_ptr<FileGeneratedInterface>& file)
{
    return parseOggOpusDuration(readTag(file, kDurationTag));
}

qint64 readOggOpusDuration(OggOpusCommentsInterface& openedFile)
{
    return parseOggOpusDuration(openedFile.readComment(kDurationTag));
}

} // namespace CoreApi
