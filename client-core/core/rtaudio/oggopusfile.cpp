/*
 * Reads and writes a single Opus stream in an Ogg container, together with its text comments. For
 * a recording, vendor, comments and stream parameters are set before open(), which writes the two
 * header packets; for reading, open() finds and parses them. After that writePacket() lets libogg
 * collect packets into pages, while readPacket() and seek() pull pages through readPage(), keep
 * those of the Opus stream and queue their packets. Positions are granules, samples at 48 kHz,
 * held in currentGranule_. close() ends the stream and clears the header values and comments, so
 * they must be set again before another recording.
 */
#include "core/rtaudio/oggopusfile.h"

#include "core/cryptocontainer/filegeneratedinterface.h"
#include "messenger/text/voicemessagetags.h"

#include <QtDebug>

#include <opus/opus.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr int kSyncChunk = 1024;
constexpr int kOpusHeadSize = 19;
const char kOpusHeadMagic[] = "OpusHead";
const char kOpusTagsMagic[] = "OpusTags";

// Lowest byte first: 312 in two bytes is written as 38 01 in hex.
void appendLe(QByteArray& out, quint32 value, int width)
{
    for (int i = 0; i < width; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

quint32 readLe(const unsigned char* data, int width)
{
    quint32 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | data[i];
    return value;
}

QByteArray commentKey(const QByteArray& comment)
{
    const int equals = comment.indexOf('=');
    return equals < 0 ? comment : comment.left(equals);
}

// The packet only points at the caller's bytes, which must live until ogg_stream_packetin() has
// copied them. libogg does not write through the pointer there, so the const can be cast away.
ogg_packet makePacket(const unsigned char* data, int size, bool bos, bool eos, qint64 granule, qint64 number)
{
    ogg_packet packet;
    packet.packet = const_cast<unsigned char*>(data);
    packet.bytes = size;
    packet.b_o_s = bos ? 1 : 0;
    packet.e_o_s = eos ? 1 : 0;
    packet.granulepos = granule;
    packet.packetno = number;
    return packet;
}

ogg_packet makePacket(const QByteArray& bytes, bool bos, bool eos, qint64 granule, qint64 number)
{
    return makePacket(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), bos, eos, granule,
                      number);
}

} // namespace

OggOpusFile::OggOpusFile(std::shared_ptr<CoreApi::FileGeneratedInterface> file)
    : file_(std::move(file))
{
    ogg_sync_init(&sync_);
    ogg_stream_init(&stream_, 0);
    resetIdentification();
}

OggOpusFile::~OggOpusFile()
{
    // Closing may still write the last pages, so it comes before the libogg states are freed.
    close();
    ogg_stream_clear(&stream_);
    ogg_sync_clear(&sync_);
}

QString OggOpusFile::fileName() const
{
    return file_ ? file_->filePath() : QString();
}

bool OggOpusFile::isOpen() const
{
    return file_ && file_->isOpen();
}

bool OggOpusFile::writingOpen() const
{
    return isOpen() && file_->openMode() == CoreApi::FileOpenMode::Write;
}

bool OggOpusFile::readingOpen() const
{
    return isOpen() && file_->openMode() == CoreApi::FileOpenMode::Read;
}

int OggOpusFile::open(int mode)
{
    if (isOpen()) {
        qDebug("OGG\topen: file (%s) has already been opened", fileName().toLocal8Bit().constData());
        return OpenAlreadyOpened;
    }
    // A missing file object also gives an empty name, so file_ is not null below this point.
    if (fileName().isEmpty()) {
        qDebug("OGG\topen: empty or null file name");
        return OpenNoFileName;
    }
    const CoreApi::FileOpenMode fileMode = mode == WriteMode ? CoreApi::FileOpenMode::Write : CoreApi::FileOpenMode::Read;
    const int result = int(file_->open(fileMode));
    if (result != 0) {
        qDebug("OGG\topen: failed to open file (%s) result: (%d)", fileName().toLocal8Bit().constData(), result);
        return result;
    }
    if (!internalOpen(mode)) {
        // Closed as close() would, without an end page: nothing of a
        // rejected file (its tags above all) is answered afterwards.
        resetReadState();
        ogg_stream_reset(&stream_);
        resetIdentification();
        comments_.clear();
        file_->close();
        return OpenBadStream;
    }
    return OpenOk;
}

bool OggOpusFile::internalOpen(int mode)
{
    resetReadState();
    if (mode == WriteMode) {
        // Room for the largest page there can be (header, 255 lacing values
        // and 255 full segments): the pages of the recording reuse it.
        pageBytes_.reserve(27 + 255 + 255 * 255);
        ogg_stream_reset_serialno(&stream_, 1);
        head_.serialNumber = 1;
        if (!writeHeaders()) {
            qDebug("OGG\tinternalOpen: failed to generate headers");
            return false;
        }
        return true;
    }
    if (!fetchHeaders()) {
        qDebug("OGG\tinternalOpen: failed to fetch headers");
        return false;
    }
    return true;
}

void OggOpusFile::close()
{
    if (!isOpen())
        return;
    finishStream();
    file_->close();
}

void OggOpusFile::finishStream()
{
    if (writingOpen()) {
        QByteArray empty;
        // An empty packet carries the end mark, so writePacket() need not know which packet is the
        // last. The flush then also writes the packets that libogg was still holding for a fuller
        // page.
        ogg_packet packet = makePacket(empty, false, true, currentGranule_, ++packetCounter_);
        ogg_stream_packetin(&stream_, &packet);
        endReached_ = true;
        ogg_page page;
        while (ogg_stream_flush(&stream_, &page) != 0) {
            if (!writePage(page))
                qWarning("OGG\twrite: failed write page");
        }
    }
    // seek() also comes through here on its way back to the start, so in read mode the comments
    // and header are dropped too and have to be parsed again.
    ogg_stream_reset(&stream_);
    ogg_sync_reset(&sync_);
    resetIdentification();
    comments_.clear();
    readOffset_ = 0;
}

void OggOpusFile::resetIdentification()
{
    head_ = IdentificationHeader();
}

void OggOpusFile::resetReadState()
{
    ogg_sync_reset(&sync_);
    serials_.clear();
    startGranule_ = 0;
    currentGranule_ = 0;
    endGranule_ = 0;
    lastPageGranule_ = 0;
    // The counter is raised before each use, so the first packet gets number 0.
    packetCounter_ = -1;
    queue_.clear();
    endReached_ = false;
    readOffset_ = 0;
}

void OggOpusFile::initOpusLogicalStream(int sampleRate, int channelCount)
{
    if (isOpen())
        return;
    resetIdentification();
    head_.inputSampleRate = quint32(sampleRate);
    head_.channelCount = quint8(channelCount);
    qInfo("OGG\tinitOpusLogicalStream: sampleRate=%d channelCount=%d", sampleRate, channelCount);
}

void OggOpusFile::setVendor(const QByteArray& vendor)
{
    if (!isOpen())
        vendor_ = vendor;
}

void OggOpusFile::addComment(const QByteArray& key, const QByteArray& value)
{
    if (isOpen())
        return;
    // The first value given for a key stays; replaceComment() is the one that overwrites.
    for (const QByteArray& comment : qAsConst(comments_)) {
        if (commentKey(comment) == key)
            return;
    }
    comments_.append(key + '=' + value);
}

QByteArray OggOpusFile::readComment(const QByteArray& key)
{
    for (const QByteArray& comment : qAsConst(comments_)) {
        const int equals = comment.indexOf('=');
        if (equals >= 0 && comment.left(equals) == key)
            return comment.mid(equals + 1);
    }
    return QByteArray();
}

int OggOpusFile::durationMs() const
{
    if (writingOpen()) {
        // The pre-skip samples are not part of the playing time: a granule of 48312 with a
        // pre-skip of 312 gives 48000 samples, or 1000 ms.
        const qint64 samples = currentGranule_ - head_.preSkip - startGranule_;
        if (samples <= 0)
            return 0;
        return int(std::min<qint64>(samples * 1000 / 48000, std::numeric_limits<int>::max()));
    }
    // When not writing, the length comes from the DURATION comment alone, not from the page
    // granules; seek() uses it as its upper limit.
    return int(CoreApi::parseOggOpusDuration(const_cast<OggOpusFile*>(this)->readComment("DURATION")));
}

// Builds the 19 bytes that parseIdentificationHeader() reads back: 8 of magic, then 1 + 1 + 2 + 4
// + 2 + 1. replaceComment() relies on this length being fixed.
QByteArray OggOpusFile::identificationPacket() const
{
    QByteArray out(kOpusHeadMagic, 8);
    out.append(char(head_.version));
    out.append(char(head_.channelCount));
    appendLe(out, head_.preSkip, 2);
    appendLe(out, head_.inputSampleRate, 4);
    appendLe(out, quint16(head_.outputGain), 2);
    out.append(char(head_.mappingFamily));
    return out;
}

// Each string is preceded by its length in four bytes, so comments may hold any bytes and need no
// terminator.
QByteArray OggOpusFile::commentPacket(const QList<QByteArray>& comments) const
{
    QByteArray out(kOpusTagsMagic, 8);
    appendLe(out, quint32(vendor_.size()), 4);
    out.append(vendor_);
    appendLe(out, quint32(comments.size()), 4);
    for (const QByteArray& comment : comments) {
        appendLe(out, quint32(comment.size()), 4);
        out.append(comment);
    }
    return out;
}

bool OggOpusFile::writePage(const ogg_page& page)
{
    // Reserved storage survives the emptying, so pages reuse it.
    const int size = int(page.header_len + page.body_len);
    if (pageBytes_.capacity() < size)
        pageBytes_.reserve(size);
    pageBytes_.resize(0);
    pageBytes_.append(reinterpret_cast<const char*>(page.header), int(page.header_len));
    pageBytes_.append(reinterpret_cast<const char*>(page.body), int(page.body_len));
    return file_->write(pageBytes_) == CoreApi::FileOpStatus::Ok;
}

// Each header packet is flushed onto pages of its own, so the audio starts on a fresh page.
// fetchHeaders() refuses a file whose audio shares the comments' page, and replaceComment() needs
// the break to rewrite the headers in place.
bool OggOpusFile::writeHeaders()
{
    const QByteArray head = identificationPacket();
    ogg_packet packet = makePacket(head, true, false, 0, ++packetCounter_);
    if (ogg_stream_packetin(&stream_, &packet) != 0)
        return false;
    ogg_page page;
    while (ogg_stream_flush(&stream_, &page) != 0) {
        if (!writePage(page))
            return false;
    }
    const QByteArray tags = commentPacket(comments_);
    packet = makePacket(tags, false, false, 0, ++packetCounter_);
    if (ogg_stream_packetin(&stream_, &packet) != 0)
        return false;
    while (ogg_stream_flush(&stream_, &page) != 0) {
        if (!writePage(page))
            return false;
    }
    return true;
}

void OggOpusFile::writePacket(const QByteArray& bytes, int samples)
{
    writePacket(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), samples);
}

void OggOpusFile::writePacket(const unsigned char* bytes, int size, int samples)
{
    if (!isOpen()) {
        qDebug("OGG\twrite: file not opened");
        return;
    }
    if (!writingOpen()) {
        qDebug("OGG\twrite: write operations not allowed");
        return;
    }
    // Samples are counted at the input rate and the granule at 48 kHz: 320 samples at 16000 Hz add
    // 960. The sum is made before the packet is built because a granule marks the end of its
    // packet. The max() avoids a division by zero.
    currentGranule_ += qint64(samples) * 48000 / std::max<quint32>(head_.inputSampleRate, 1);
    ogg_packet packet = makePacket(bytes, size, false, false, currentGranule_, ++packetCounter_);
    ogg_stream_packetin(&stream_, &packet);
    ogg_page page;
    // Yields pages only once libogg has gathered enough; the remainder waits for finishStream().
    while (ogg_stream_pageout(&stream_, &page) != 0) {
        if (!writePage(page))
            qWarning("OGG\twrite: failed write page");
    }
}

// On a closed file the new comment goes to the end of the list and entries with the same key are
// removed. During writing the headers at the start of the file are written over, and the comment
// changes only if its length stays equal.
void OggOpusFile::replaceComment(const QByteArray& key, const QByteArray& value)
{
    const QByteArray replacement = key + '=' + value;
    if (!isOpen()) {
        QList<QByteArray> kept;
        for (const QByteArray& comment : qAsConst(comments_)) {
            if (commentKey(comment) != key)
                kept.append(comment);
        }
        kept.append(replacement);
        comments_ = kept;
        return;
    }
    if (!writingOpen()) {
        qDebug("OGG\treplaceComment: failed to replace comment with tag (%s) in read only file", key.constData());
        return;
    }

    const CoreApi::FileInt64Result position = file_->pos();
    file_->seek(0);
    // Only a comment of the same length keeps the header pages' size, so
    // that the audio pages behind them stay where they are.
    QList<QByteArray> comments = comments_;
    for (QByteArray& comment : comments) {
        // The compared length covers key, '=' and value. With no match of equal size the old
        // comments are written back unchanged.
        if (commentKey(comment) == key && comment.size() == replacement.size()) {
            comment = replacement;
            break;
        }
    }

    // A second stream state builds the header pages, because stream_ is in the middle of the
    // recording and its page numbers and held packets must not change. With the same serial and
    // packet numbers 0 and 1, the pages take the form writeHeaders() gave them.
    ogg_stream_state headers;
    ogg_stream_init(&headers, head_.serialNumber);
    ogg_page page;
    const QByteArray head = identificationPacket();
    if (head.size() != kOpusHeadSize) {
        qWarning("OGG\ttreplaceComment: failed to fill opus head packet");
    } else {
        ogg_packet packet = makePacket(head, true, false, 0, 0);
        ogg_stream_packetin(&headers, &packet);
        while (ogg_stream_flush(&headers, &page) != 0) {
            if (!writePage(page))
                qWarning("OGG\ttreplaceComment: failed to write page");
        }
        const QByteArray tags = commentPacket(comments);
        packet = makePacket(tags, false, false, 0, 1);
        if (ogg_stream_packetin(&headers, &packet) != 0) {
            qWarning("OGG\ttreplaceComment: failed to fill opus tags packet");
        } else {
            while (ogg_stream_flush(&headers, &page) != 0) {
                if (!writePage(page))
                    qWarning("OGG\ttreplaceComment: failed to write page");
            }
            comments_ = comments;
        }
    }
    ogg_stream_clear(&headers);
    file_->seek(position.value);
}

// Returns the file offset where the page begins, or -1 at the end of the data or on a read error.
// The page points into the buffer of sync_, so it must be used before the next call.
qint64 OggOpusFile::readPage(ogg_page* page)
{
    for (;;) {
        // A negative result counts the bytes passed over while looking for a page, 0 asks for more
        // data, and a positive one is the length of a whole page.
        const long skipped = ogg_sync_pageseek(&sync_, page);
        if (skipped < 0) {
            readOffset_ += -skipped;
            continue;
        }
        if (skipped > 0) {
            const qint64 offset = readOffset_;
            readOffset_ += skipped;
            return offset;
        }
        if (file_->atEnd())
            return -1;
        char* buffer = ogg_sync_buffer(&sync_, kSyncChunk);
        if (!buffer) {
            qWarning("OGG\treadPage: failed to create sync buffer");
            return -1;
        }
        const CoreApi::FileByteArrayResult chunk = file_->read(kSyncChunk);
        if (chunk.status != 0 || chunk.value.isEmpty())
            return -1;
        const int size = std::min(chunk.value.size(), kSyncChunk);
        std::memcpy(buffer, chunk.value.constData(), size_t(size));
        ogg_sync_wrote(&sync_, size);
    }
}

// True means that this is the Opus stream, not that its values were taken: a header that is too
// short or not mono leaves head_ as it was. The caller has checked that there are at least 8 bytes
// for the comparison.
bool OggOpusFile::parseIdentificationHeader(const ogg_packet& packet, bool* fatal)
{
    *fatal = false;
    if (std::memcmp(packet.packet, kOpusHeadMagic, 8) != 0) {
        qDebug("OGG\tparseIdentificationHeader: failed to find magic signature");
        return false;
    }
    if (packet.bytes <= 18) {
        qDebug("OGG\tparseIdentificationHeader: incorrent opus head length");
        return true;
    }
    const unsigned char* data = packet.packet;
    IdentificationHeader read;
    read.serialNumber = stream_.serialno;
    read.version = data[8];
    read.channelCount = data[9];
    read.preSkip = quint16(readLe(data + 10, 2));
    read.inputSampleRate = readLe(data + 12, 4);
    read.outputGain = qint16(quint16(readLe(data + 16, 2)));
    read.mappingFamily = data[18];
    if (read.mappingFamily != 0) {
        qDebug("OGG\tparseIdentificationHeader: unsupported channel mapping family %d", int(read.mappingFamily));
        *fatal = true;
        return false;
    }
    if (read.channelCount == 1)
        head_ = read;
    else
        qDebug("OGG\tparseIdentificationHeader: incorrect channel mapping");
    ++packetCounter_;
    return true;
}

bool OggOpusFile::parseCommentHeader(const ogg_packet& packet)
{
    if (packet.bytes < 8)
        return false;
    const unsigned char* data = packet.packet;
    if (std::memcmp(data, kOpusTagsMagic, 8) != 0) {
        qDebug("OGG\tparseCommentHeader: failed to find magic signature");
        return false;
    }
    // A damaged list still opens: the file plays, only its tags are gone.
    auto damaged = [this](const char* message, int index) {
        qDebug(message, index);
        vendor_.clear();
        comments_.clear();
        return true;
    };
    const qint64 size = packet.bytes;
    if (size < 16)
        return damaged("OGG\tparseCommentHeader: incorrent opus comment length", 0);
    qint64 at = 8;
    const qint64 vendorLength = readLe(data + at, 4);
    at += 4;
    // Lengths are compared with what is left, in 64 bits, so a huge value cannot wrap round and
    // pass.
    if (vendorLength > size - at)
        return damaged("OGG\tparseCommentHeader: incorrent vendor length", 0);
    const QByteArray vendor(reinterpret_cast<const char*>(data + at), int(vendorLength));
    at += vendorLength;
    if (size - at < 4)
        return damaged("OGG\tparseCommentHeader: user comment list length is missed", 0);
    const quint32 count = readLe(data + at, 4);
    at += 4;
    QList<QByteArray> comments;
    // A false count cannot run long: each entry uses up at least four bytes, or the loop ends.
    for (quint32 n = 0; n < count; ++n) {
        if (size - at < 4)
            return damaged("OGG\tparseCommentHeader: user comment [%d] length is missed", int(n));
        const qint64 length = readLe(data + at, 4);
        at += 4;
        if (length > size - at)
            return damaged("OGG\tparseCommentHeader: user comment [%d] is missed", int(n));
        comments.append(QByteArray(reinterpret_cast<const char*>(data + at), int(length)));
        at += length;
    }
    vendor_ = vendor;
    comments_ = comments;
    return true;
}

bool OggOpusFile::fetchHeaders()
{
    ogg_page page;
    if (readPage(&page) < 0) {
        qDebug("OGG\tfetchHeaders: read page failed");
        return false;
    }
    if (!ogg_page_bos(&page)) {
        qDebug("OGG\tfetchHeaders: unrecognized format");
        return false;
    }
    bool found = false;
    int opusSerial = 0;
    // The first pages of all streams stand together at the start. The loop walks through them and
    // leaves the first other page in `page` for the search below.
    while (ogg_page_bos(&page)) {
        const int serial = ogg_page_serialno(&page);
        if (serials_.contains(serial)) {
            qDebug("OGG\tfetchHeaders: malformed header in file (%s)", fileName().toLocal8Bit().constData());
            return false;
        }
        if (serials_.size() >= kMaxStreams) {
            qDebug("OGG\tfetchHeaders: too many streams in file (%s)", fileName().toLocal8Bit().constData());
            return false;
        }
        serials_.insert(serial);
        // Once the Opus stream is found, other streams' first pages are only
        // looked past: the stream state stays with the Opus stream.
        if (!found) {
            ogg_stream_reset_serialno(&stream_, serial);
            ogg_stream_pagein(&stream_, &page);
            ogg_packet packet;
            if (ogg_stream_packetout(&stream_, &packet) == 1 && packet.bytes >= 8) {
                bool fatal = false;
                found = parseIdentificationHeader(packet, &fatal);
                if (fatal) {
                    qDebug("OGG\tfetchHeaders: id header is malformed");
                    return false;
                }
                if (found)
                    opusSerial = serial;
            }
        }
        if (readPage(&page) < 0) {
            qDebug("OGG\tfetchHeaders: %s", found ? "malformed id header" : "unrecognized format");
            return false;
        }
    }
    if (!found) {
        qDebug("OGG\tfetchHeaders: unrecognized format");
        return false;
    }
    // Packets are taken from the Opus stream even when its header values
    // were not taken over.
    head_.serialNumber = opusSerial;

    ogg_packet packet;
    // Starts with the page already held. Long comments may cover several pages, so pages are added
    // until the packet is whole; a new stream starting here is an error.
    for (;;) {
        if (ogg_page_serialno(&page) == opusSerial) {
            ogg_stream_pagein(&stream_, &page);
            if (ogg_stream_packetout(&stream_, &packet) == 1)
                break;
        }
        if (readPage(&page) < 0 || ogg_page_bos(&page)) {
            qDebug("OGG\tfetchHeaders: malformed header");
            return false;
        }
    }
    if (!parseCommentHeader(packet)) {
        qDebug("OGG\tparse comment failed");
        return false;
    }
    ++packetCounter_;
    // Another whole packet after the comments means that audio shares their page.
    if (ogg_stream_packetpeek(&stream_, nullptr) == 1) {
        qDebug("OGG\tfetchHeaders: malformed comment header");
        return false;
    }
    return true;
}

// Counted at 48 kHz to match the granules, whatever the header's input rate. A packet libopus
// cannot parse counts as 0 and does not move the position.
int OggOpusFile::packetSamples(const QByteArray& packet)
{
    if (packet.isEmpty())
        return 0;
    const int samples = opus_packet_get_nb_samples(reinterpret_cast<const unsigned char*>(packet.constData()),
                                                   packet.size(), 48000);
    return samples > 0 ? samples : 0;
}

void OggOpusFile::queuePackets()
{
    ogg_packet packet;
    int result = 0;
    while ((result = ogg_stream_packetout(&stream_, &packet)) != 0) {
        // A result of -1 reports a gap in the data and is passed over. The bytes are copied
        // because the packet memory belongs to stream_ and is reused by later pages.
        if (result == 1)
            queue_.append(QByteArray(reinterpret_cast<const char*>(packet.packet), int(packet.bytes)));
    }
}

bool OggOpusFile::readPacket(QByteArray& out)
{
    if (!isOpen()) {
        qDebug("OGG\twrite: file not opened");
        return false;
    }
    if (!readingOpen()) {
        qDebug("OGG\twrite: read operations not allowed");
        return false;
    }
    // A page may complete no packet, so the loop goes on until there is one or the data ends. On
    // the last page endReached_ is set first, yet its packets are still handed out, as the flag
    // matters only with an empty queue.
    while (queue_.isEmpty()) {
        if (endReached_)
            return false;
        ogg_page page;
        if (readPage(&page) < 0) {
            endGranule_ = lastPageGranule_;
            endReached_ = true;
            return false;
        }
        if (ogg_page_serialno(&page) != head_.serialNumber)
            continue;
        lastPageGranule_ = ogg_page_granulepos(&page);
        if (ogg_page_eos(&page)) {
            endGranule_ = lastPageGranule_;
            endReached_ = true;
        }
        ogg_stream_pagein(&stream_, &page);
        queuePackets();
    }
    // This can be an empty packet, such as the end packet finishStream() writes; it adds 0 to the
    // position.
    out = queue_.takeFirst();
    currentGranule_ += packetSamples(out);
    return true;
}

// Moves to the packet that contains the wanted time, so that the next readPacket() returns it.
// Going forward continues from the current position; going back parses the file again from its
// start.
bool OggOpusFile::seek(int milliseconds)
{
    if (!readingOpen() || milliseconds < 0 || milliseconds > durationMs())
        return false;
    const qint64 target = qint64(milliseconds) * 48;
    if (target < currentGranule_) {
        // durationMs() was asked before this, since the comments it reads are cleared here and
        // come back with fetchHeaders().
        finishStream();
        resetReadState();
        if (file_->seek(0) != CoreApi::FileOpStatus::Ok || !fetchHeaders()) {
            endReached_ = true;
            return false;
        }
    }
    // For 50 ms the target is 2400. From position 0 with packets of 960, two are dropped and the
    // position becomes 1920; the third, ending at 2880, stays first in the queue.
    while (!queue_.isEmpty() && currentGranule_ + packetSamples(queue_.first()) <= target)
        currentGranule_ += packetSamples(queue_.takeFirst());
    if (!queue_.isEmpty() || currentGranule_ == target)
        return true;

    qint64 previousGranule = currentGranule_;
    ogg_page page;
    while (readPage(&page) >= 0) {
        if (ogg_page_serialno(&page) != head_.serialNumber)
            continue;
        // The granule is -1 when no packet ends on the page; that is below any target and does not
        // move previousGranule.
        const qint64 granule = ogg_page_granulepos(&page);
        ogg_stream_pagein(&stream_, &page);
        lastPageGranule_ = granule;
        if (ogg_page_eos(&page)) {
            endGranule_ = granule;
            endReached_ = true;
        }
        if (granule >= target) {
            // A page's granule is its end, so its first packet is taken to start where the
            // previous page ended.
            currentGranule_ = std::max<qint64>(previousGranule, 0);
            queuePackets();
            while (!queue_.isEmpty() && currentGranule_ + packetSamples(queue_.first()) <= target)
                currentGranule_ += packetSamples(queue_.takeFirst());
            return true;
        }
        // Pages wholly before the target are only read through, so that a
        // packet continued onto the next page is still put together.
        queuePackets();
        queue_.clear();
        if (granule >= 0)
            previousGranule = granule;
        currentGranule_ = previousGranule;
        if (endReached_)
            return false;
    }
    endGranule_ = lastPageGranule_;
    endReached_ = true;
    return false;
}

// Lets code that knows only the comments interface create an OggOpusFile. Each object shares
// ownership of the file it is given.
void installOggOpusFileFactory()
{
    CoreApi::setOggOpusFileFactory([](const std::shared_ptr<CoreApi::FileGeneratedInterface>& file) {
        return std::unique_ptr<CoreApi::OggOpusCommentsInterface>(new OggOpusFile(file));
    });
}
