#pragma once

#include "messenger/text/oggopuscommentsinterface.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <ogg/ogg.h>

#include <memory>

namespace CoreApi {
class FileGeneratedInterface;
}

// An Ogg Opus voice message inside the container: written packet by packet
// with its headers rewritten in place once the tags are known, or read
// packet by packet with seeking by time. Files come from other people, so
// every length read is checked against the bytes that hold it.
// Not thread-safe: the owner serialises its use.
class OggOpusFile : public CoreApi::OggOpusCommentsInterface
{
public:
    enum Mode { ReadMode = 0, WriteMode = 1 };
    enum OpenResult { OpenOk = 0, OpenNoFileName = 2, OpenAlreadyOpened = 5, OpenBadStream = 7 };
    // Beginning-of-stream pages a file may open with: a voice message has
    // one stream, a multiplexed file a few.
    static constexpr int kMaxStreams = 64;

    struct IdentificationHeader
    {
        int serialNumber = -1;
        quint8 version = 1;
        quint8 channelCount = 1;
        quint16 preSkip = 0;
        quint32 inputSampleRate = 48000;
        qint16 outputGain = 0;
        quint8 mappingFamily = 0;
    };

    explicit OggOpusFile(std::shared_ptr<CoreApi::FileGeneratedInterface> file);
    ~OggOpusFile() override;
    OggOpusFile(const OggOpusFile&) = delete;
    OggOpusFile& operator=(const OggOpusFile&) = delete;

    // 0 on success; see OpenResult, or the file's own status when it fails
    // to open.
    int open(int mode) override;
    void close();

    // Stream parameters, vendor and tags: only while closed.
    void initOpusLogicalStream(int sampleRate, int channelCount);
    void setVendor(const QByteArray& vendor);
    void addComment(const QByteArray& key, const QByteArray& value);
    // While writing, rewrites both header pages in place; the comment itself
    // changes only when the new one has the old one's length.
    void replaceComment(const QByteArray& key, const QByteArray& value);
    QByteArray readComment(const QByteArray& key) override;
    int durationMs() const;

    void writePacket(const QByteArray& packet, int samples);
    // The same from the caller's buffer; once the stream's buffers have
    // grown to a page, a packet allocates nothing.
    void writePacket(const unsigned char* packet, int bytes, int samples);
    bool readPacket(QByteArray& packet);
    bool seek(int milliseconds);
    bool isEndOfStream() const { return queue_.isEmpty() && endReached_; }

    QString fileName() const;
    bool isOpen() const;
    const IdentificationHeader& identification() const { return head_; }
    void setOutputGain(qint16 gain) { head_.outputGain = gain; }
    // The 48 kHz granule position of the next packet.
    qint64 currentGranule() const { return currentGranule_; }

protected:
    virtual bool internalOpen(int mode);
    virtual void finishStream();

private:
    bool writingOpen() const;
    bool readingOpen() const;
    void resetIdentification();
    void resetReadState();
    QByteArray identificationPacket() const;
    QByteArray commentPacket(const QList<QByteArray>& comments) const;
    bool writePage(const ogg_page& page);
    bool writeHeaders();
    qint64 readPage(ogg_page* page);
    bool fetchHeaders();
    bool parseIdentificationHeader(const ogg_packet& packet, bool* fatal);
    bool parseCommentHeader(const ogg_packet& packet);
    void queuePackets();
    static int packetSamples(const QByteArray& packet);

    std::shared_ptr<CoreApi::FileGeneratedInterface> file_;
    ogg_sync_state sync_;
    ogg_stream_state stream_;
    // The beginning-of-stream serial numbers seen; at most kMaxStreams.
    QSet<int> serials_;
    IdentificationHeader head_;
    QByteArray vendor_;
    QList<QByteArray> comments_;
    qint64 startGranule_ = 0;
    qint64 currentGranule_ = 0;
    qint64 endGranule_ = 0;
    qint64 lastPageGranule_ = 0;
    qint64 packetCounter_ = -1;
    QList<QByteArray> queue_;
    bool endReached_ = false;
    qint64 readOffset_ = 0;
    // One page's bytes on their way to the file, kept between pages.
    QByteArray pageBytes_;
};

// Lets the voice-message tag readers read through OggOpusFile.
void installOggOpusFileFactory();
