/*
 * Checks OggOpusFile from both sides: what it writes is taken apart with the page reader of
 * oggtest or given to the Opus command line tools, and what it reads is a file built page by page
 * or damaged on purpose. The files live in a MemoryContainerFile, which the tests share with the
 * OggOpusFile and look into before, during and after writing. A writer gets its stream parameters
 * and tags before open, since open writes the header pages; packets and same-length tag changes
 * follow. Times are in milliseconds, while granules count 48 kHz samples, so a 20 ms packet of 320
 * samples at 16 kHz moves the granule by 960.
 */
#include "core/rtaudio/oggopusfile.h"

#include "messenger/text/voicemessagetags.h"
#include "oggtestpages.h"
#include "voicetestsupport.h"
#include "support/logcapture.h"
#include "support/memorycontainerfile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <opus/opus.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace oggtest;
using namespace voicetest;

namespace {

// Writes a voice message as the recorder does: tags first, final values in
// place at the end.
// The recorder's stream parameters and first tags, opened for writing.
void openVoiceWriter(OggOpusFile& ogg)
{
    ogg.initOpusLogicalStream(kRate, 1);
    ogg.setVendor("Zorvek");
    // Both tags start with zeros at their final length, because replaceComment on a file being
    // written takes a new value only if its length is unchanged.
    ogg.addComment("METER", QByteArray(60, '\0'));
    ogg.addComment("DURATION", "0000000000");
    EXPECT_EQ(ogg.open(OggOpusFile::WriteMode), 0);
}

// Returns the bytes of a finished file. The inner scope matters: destroying the writer ends the
// stream, so the closing page is in the file before content() is read.
QByteArray writeVoice(const QList<QByteArray>& packets, int durationMs = -1)
{
    auto file = std::make_shared<MemoryContainerFile>();
    {
        OggOpusFile ogg(file);
        openVoiceWriter(ogg);
        for (const QByteArray& packet : packets)
            ogg.writePacket(packet, kFrame);
        // A negative durationMs takes the length the writer counted; any other value goes into the
        // tag as it is, so a test can claim more time than there is audio.
        const int duration = durationMs < 0 ? ogg.durationMs() : durationMs;
        // Padded to the ten digits openVoiceWriter reserved: 60 becomes 0000000060.
        ogg.replaceComment("DURATION", QByteArray::number(duration).rightJustified(10, '0'));
    }
    return file->content();
}

// SNR of a decoded 440 Hz sine against the source sine: the best-fitting
// sine (free amplitude and phase, so the codec's and a resampler's delay,
// whole or fractional, do not count) against what is left. opusdec's first
// 400 ms differ from a plain decoder's start (both settle to the same
// samples), so the first half second is left out.
double sineSnrDb(const std::vector<int16_t>& decoded)
{
    // The input must hold more than these 8000 samples, as the sums are divided by the number that
    // remain.
    const size_t from = kRate / 2;
    double sinSum = 0;
    double cosSum = 0;
    for (size_t n = from; n < decoded.size(); ++n) {
        const double w = 2 * M_PI * 440 * double(n) / kRate;
        sinSum += decoded[n] * std::sin(w);
        cosSum += decoded[n] * std::cos(w);
    }
    // Over whole periods the mean of sin² is one half and sine times cosine averages to zero,
    // hence the factor 2. Three seconds at 16 kHz leave 40000 samples, which is 1100 full periods
    // of 440 Hz.
    const double count = double(decoded.size() - from);
    const double a = 2 * sinSum / count;
    const double b = 2 * cosSum / count;
    double signal = 0;
    double noise = 0;
    for (size_t n = from; n < decoded.size(); ++n) {
        const double w = 2 * M_PI * 440 * double(n) / kRate;
        // A sine and a cosine of the same frequency add up to a sine of any amplitude and phase,
        // so a delayed signal fits as well as an undelayed one.
        const double fit = a * std::sin(w) + b * std::cos(w);
        signal += fit * fit;
        noise += (decoded[n] - fit) * (decoded[n] - fit);
    }
    // Ratio of powers, so 10 times log10: a signal with 100 times the energy of the rest gives 20
    // dB.
    return 10 * std::log10(signal / noise);
}

} // namespace

// Pins the byte layout of a short recording: head page, tag page, then one audio page that also
// closes the stream. The same bytes then go to opusinfo, so the layout is not judged by the test's
// own page reader alone.
TEST(OggOpusFileTest, ThreePacketsGiveTheVoiceLayout)
{
    const QList<QByteArray> packets = encode(sine(3 * kFrame));
    const QByteArray bytes = writeVoice(packets);
    const std::vector<Page> pages = readPages(bytes);
    ASSERT_EQ(pages.size(), 3u);
    int total = 0;
    for (const Page& page : pages) {
        EXPECT_TRUE(page.crcValid) << page.sequence;
        EXPECT_EQ(page.serial, 1u);
        total += page.size;
    }
    // readPages stops at the first byte that begins no page, so equal sums mean there is nothing
    // between or after the pages.
    EXPECT_EQ(total, bytes.size());

    // 27 bytes of page header, one lacing value and the 19 bytes of OpusHead.
    EXPECT_EQ(pages[0].size, 47);
    EXPECT_EQ(pages[0].flags, Bos);
    EXPECT_EQ(pages[0].granule, 0);
    ASSERT_EQ(pages[0].packets.size(), 1);
    EXPECT_EQ(pages[0].packets[0], opusHead(1, 16000, 0, 0));

    EXPECT_EQ(pages[1].flags, 0);
    EXPECT_EQ(pages[1].granule, 0);
    EXPECT_EQ(pages[1].sequence, 1u);
    ASSERT_EQ(pages[1].packets.size(), 1);
    const Tags tags = parseTags(pages[1].packets[0]);
    ASSERT_TRUE(tags.valid);
    EXPECT_EQ(tags.vendor, QByteArray("Zorvek"));
    ASSERT_EQ(tags.comments.size(), 2);
    EXPECT_EQ(tags.comments[0], QByteArray("METER=") + QByteArray(60, '\0'));
    // Three packets of 20 ms; the zeros written at open have been replaced.
    EXPECT_EQ(tags.comments[1], QByteArray("DURATION=0000000060"));

    EXPECT_EQ(pages[2].flags, Eos);
    // 3 * 960: the granule runs at 48 kHz although the stream was recorded at 16 kHz.
    EXPECT_EQ(pages[2].granule, 2880);
    EXPECT_EQ(pages[2].sequence, 2u);
    // The three audio packets and the empty one that ends the stream.
    ASSERT_EQ(pages[2].packets.size(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pages[2].packets[i], packets[i]);
    EXPECT_TRUE(pages[2].packets[3].isEmpty());

    // opusinfo warns about pre-skip 0 and the empty closing packet (both of
    // the voice layout) and exits 1, but reports no error.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("three.opus"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    // Closed first, so that buffered bytes are on disk when the tool opens the file.
    out.close();
    const ToolRun info = run(tool("opusinfo"), {path});
    EXPECT_FALSE(info.output.contains(QStringLiteral("ERROR"))) << info.output.toStdString();
    EXPECT_TRUE(info.output.contains(QStringLiteral("New logical stream (#1, serial: 00000001): type opus")))
        << info.output.toStdString();
    EXPECT_TRUE(info.output.contains(QStringLiteral("Channels: 1"))) << info.output.toStdString();
    EXPECT_TRUE(info.output.contains(QStringLiteral("Original sample rate: 16000 Hz"))) << info.output.toStdString();
    EXPECT_TRUE(info.output.contains(QStringLiteral("Encoded with Zorvek"))) << info.output.toStdString();
}

// Compares the sound rather than the samples: the tool's output is resampled and may be shifted,
// so both decodings are measured against the source sine and must come out about equally close to
// it.
TEST(OggOpusFileTest, OpusdecDecodesAsLibopusDoes)
{
    const std::vector<int16_t> source = sine(3 * kRate);
    const QList<QByteArray> packets = encode(source);
    // 48000 samples in frames of 320.
    ASSERT_EQ(packets.size(), 150);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sine.opus"));
    const QString pcmPath = dir.filePath(QStringLiteral("sine.raw"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(writeVoice(packets));
    out.close();

    const ToolRun decoded = run(tool("opusdec"), {QStringLiteral("--rate"), QStringLiteral("16000"),
                                                  QStringLiteral("--no-dither"), path, pcmPath});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.output.toStdString();
    QFile pcm(pcmPath);
    ASSERT_TRUE(pcm.open(QIODevice::ReadOnly));
    const QByteArray raw = pcm.readAll();
    // Two bytes per sample, taken over in the byte order of the host.
    std::vector<int16_t> fromTool(size_t(raw.size() / 2));
    std::memcpy(fromTool.data(), raw.constData(), fromTool.size() * 2);
    // Up to one frame may be missing, so 47680 samples are enough.
    EXPECT_GE(fromTool.size(), size_t(3 * kRate - kFrame));

    // opusdec decodes at 48 kHz and resamples to 16 kHz.
    const double toolSnr = sineSnrDb(fromTool);
    const double librarySnr = sineSnrDb(decode(packets));
    // The floor keeps the next check honest: two equally bad decodings would also lie within 1 dB
    // of each other.
    EXPECT_GT(librarySnr, 10.0);
    EXPECT_NEAR(toolSnr, librarySnr, 1.0);
}

// Changes tags and gain in the middle of a recording and checks after each step that the header
// pages have a valid CRC and the audio bytes have not moved.
TEST(OggOpusFileTest, ReplaceCommentRewritesBothHeaderPagesInPlace)
{
    const QList<QByteArray> packets = encode(sine(100 * kFrame));
    auto file = std::make_shared<MemoryContainerFile>();
    OggOpusFile ogg(file);
    openVoiceWriter(ogg);
    ASSERT_TRUE(ogg.isOpen());
    for (const QByteArray& packet : packets)
        ogg.writePacket(packet, kFrame);
    // Taken while the writer is still open. Index 2 needs an audio page in the file by now, which
    // is why so many packets are written first.
    const QByteArray audioBefore = file->content().mid(readPages(file->content())[2].offset);

    // Another length: the comment stays, the gain still reaches page 0.
    ogg.setOutputGain(-3072);
    // Two bytes cannot take the place of ten without shifting the audio pages, so the tag keeps
    // its zeros. The call still rewrites page 0, which is how the gain gets there.
    ogg.replaceComment("DURATION", "12");
    std::vector<Page> pages = readPages(file->content());
    ASSERT_GE(pages.size(), 3u);
    EXPECT_TRUE(pages[0].crcValid);
    EXPECT_TRUE(pages[1].crcValid);
    EXPECT_EQ(pages[0].packets[0], opusHead(1, 16000, -3072, 0));
    EXPECT_EQ(parseTags(pages[1].packets[0]).comments[1], QByteArray("DURATION=0000000000"));
    EXPECT_EQ(file->content().mid(pages[2].offset), audioBefore);

    // Same length: the new bytes are written, the audio pages untouched.
    QByteArray meter(60, '\0');
    // Gives 0, 2, 4 up to 118, so a shifted or cut value would show, and the zero in front shows
    // that the value is not treated as a C string.
    for (int i = 0; i < 60; ++i)
        meter[i] = char(i * 2);
    ogg.replaceComment("METER", meter);
    ogg.replaceComment("DURATION", "0000002000");
    // Pages hold copies of the bytes, so they are read again after each change.
    pages = readPages(file->content());
    const Tags tags = parseTags(pages[1].packets[0]);
    ASSERT_TRUE(tags.valid);
    EXPECT_EQ(tags.comments[0], QByteArray("METER=") + meter);
    EXPECT_EQ(tags.comments[1], QByteArray("DURATION=0000002000"));
    EXPECT_TRUE(pages[1].crcValid);
    EXPECT_EQ(file->content().mid(pages[2].offset), audioBefore);
    ogg.close();

    // Writing goes on at the end after the rewrite, and the file reads back.
    pages = readPages(file->content());
    int total = 0;
    for (const Page& page : pages) {
        EXPECT_TRUE(page.crcValid);
        total += page.size;
    }
    EXPECT_EQ(total, file->content().size());
    // Prepending the tags and then the head puts the head first. The audio packets must come back
    // whole although they are spread over several pages, followed by the empty closing packet.
    QList<QByteArray> expected = packets;
    expected.prepend(pages[1].packets[0]);
    expected.prepend(pages[0].packets[0]);
    expected.append(QByteArray());
    EXPECT_EQ(packetsOf(pages, 1), expected);

    OggOpusFile reader(file);
    ASSERT_EQ(reader.open(OggOpusFile::ReadMode), 0);
    EXPECT_EQ(reader.identification().outputGain, -3072);
    EXPECT_EQ(reader.readComment("METER"), meter);
    EXPECT_EQ(reader.durationMs(), 2000);
}

// Covers the two states besides writing: before open a tag lives in memory alone and may change
// its length, while in a file opened for reading replaceComment changes nothing and logs a
// warning.
TEST(OggOpusFileTest, ReplaceCommentOutsideWriting)
{
    auto file = std::make_shared<MemoryContainerFile>(writeVoice(encode(sine(5 * kFrame))));
    OggOpusFile ogg(file);
    ogg.addComment("A", "1");
    ogg.addComment("B", "2");
    ogg.addComment("A", "3");  // a key once only
    ogg.replaceComment("A", "longer");
    EXPECT_EQ(ogg.readComment("A"), QByteArray("longer"));
    EXPECT_EQ(ogg.readComment("B"), QByteArray("2"));

    LogCapture log("default", QtDebugMsg);
    ASSERT_EQ(ogg.open(OggOpusFile::ReadMode), 0);
    const QByteArray before = file->content();
    ogg.replaceComment("DURATION", "0000000001");
    EXPECT_EQ(file->content(), before);
    // Still 5 * 20 ms, so the refused value did not reach the tags in memory either.
    EXPECT_EQ(ogg.durationMs(), 100);
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("OGG\treplaceComment: failed to replace comment with tag (DURATION) in read only file")));
}

// Walks through the result codes of open: 0 opened, 1 the container failed to open, 2 no file or
// no name, 5 already open, 7 headers not written or not readable.
TEST(OggOpusFileTest, OpenResults)
{
    LogCapture log("default", QtDebugMsg);
    auto unnamed = std::make_shared<MemoryContainerFile>(QByteArray(), QString());
    EXPECT_EQ(OggOpusFile(unnamed).open(OggOpusFile::ReadMode), 2);
    EXPECT_EQ(OggOpusFile(nullptr).open(OggOpusFile::ReadMode), 2);

    auto failing = std::make_shared<MemoryContainerFile>();
    failing->openStatus = CoreApi::FileOpStatus::NotFound;
    EXPECT_EQ(OggOpusFile(failing).open(OggOpusFile::ReadMode), 1);

    auto file = std::make_shared<MemoryContainerFile>(writeVoice(encode(sine(5 * kFrame))));
    OggOpusFile ogg(file);
    ASSERT_EQ(ogg.open(OggOpusFile::ReadMode), 0);
    // The refused second open leaves the first in force; close still has a file to close.
    EXPECT_EQ(ogg.open(OggOpusFile::ReadMode), 5);
    ogg.close();
    EXPECT_FALSE(file->isOpen());

    // A write that fails in the headers closes the file again.
    auto full = std::make_shared<MemoryContainerFile>();
    // One write succeeds and the next fails, which is early enough to hit the headers.
    full->writesLeft = 1;
    OggOpusFile writer(full);
    EXPECT_EQ(writer.open(OggOpusFile::WriteMode), 7);
    EXPECT_FALSE(full->isOpen());

    // The whole log is compared, in order, so an additional or missing line fails the test as
    // well. The calls that succeed log nothing.
    const QStringList expected = {
        QStringLiteral("OGG\topen: empty or null file name"),
        QStringLiteral("OGG\topen: empty or null file name"),
        QStringLiteral("OGG\topen: failed to open file (voice.ogg) result: (1)"),
        QStringLiteral("OGG\topen: file (voice.ogg) has already been opened"),
        QStringLiteral("OGG\tinternalOpen: failed to generate headers"),
    };
    EXPECT_EQ(log.lines(), expected);
}

// readPacket and writePacket are tried on a closed file and in the opposite mode. Each refused
// call logs one line and does nothing else; the same object is then opened again in the other
// mode.
TEST(OggOpusFileTest, PacketsNeedTheRightMode)
{
    LogCapture log("default", QtDebugMsg);
    auto file = std::make_shared<MemoryContainerFile>();
    OggOpusFile ogg(file);
    QByteArray packet;
    EXPECT_FALSE(ogg.readPacket(packet));
    ogg.writePacket("x", kFrame);
    ASSERT_EQ(ogg.open(OggOpusFile::WriteMode), 0);
    EXPECT_FALSE(ogg.readPacket(packet));
    ogg.close();
    ASSERT_EQ(ogg.open(OggOpusFile::ReadMode), 0);
    const QByteArray before = file->content();
    ogg.writePacket("x", kFrame);
    EXPECT_EQ(file->content(), before);
    // In order: read on a closed file, write on a closed file, read while writing, write while
    // reading. The lines for readPacket begin with "write:" too.
    const QStringList expected = {
        QStringLiteral("OGG\twrite: file not opened"),
        QStringLiteral("OGG\twrite: file not opened"),
        QStringLiteral("OGG\twrite: read operations not allowed"),
        QStringLiteral("OGG\twrite: write operations not allowed"),
    };
    EXPECT_EQ(log.lines(), expected);
}

// Opens hand-made files with one deviation each. Damage to the page order or the streams rejects
// the file with 7, whereas most damage within the tags costs the tags alone: the file opens, logs
// a line and still plays.
TEST(OggOpusFileTest, ReadTable)
{
    const QByteArray tags = opusTags("v", {"DURATION=0000000020", "METER=ab"});
    const QByteArray audio = encode(sine(kFrame))[0];
    // A minimal voice file of serial 7: head page, tag page, and a closing page with one packet of
    // 20 ms. Head and tags are the parts that the cases vary.
    auto voice = [&](const QByteArray& head, const QList<QByteArray>& tagPackets) {
        return buildPage(7, 0, 0, Bos, {head}) + buildPage(7, 1, 0, 0, tagPackets)
               + buildPage(7, 2, 960, Eos, {audio});
    };
    QByteArray truncatedTags = opusTags("v", {"DURATION=0000000020", "METER=ab"});
    // The last comment, METER=ab, still claims 8 bytes but has 5 left. The table expects no
    // DURATION either, although that comment was complete.
    truncatedTags.chop(3);
    QByteArray hugeCount = opusTags("v", {});
    // Offset 13 is the comment count: 8 bytes of signature, 4 of vendor length and 1 of vendor. No
    // comment follows it, so reading must stop at comment 0 rather than trust the count.
    hugeCount.replace(13, 4, QByteArray("\xff\xff\xff\x7f", 4));
    QByteArray hugeVendor = opusTags("v", {"DURATION=0000000020"});
    // Offset 8 is the vendor length, here the largest value 32 bits can hold.
    hugeVendor.replace(8, 4, QByteArray("\xff\xff\xff\xff", 4));
    const QByteArray otherStream = buildPage(9, 0, 0, Bos, {"\x80theora"});
    // One opening page for each foreign stream. Serials start at 100 so that they differ from each
    // other and from the voice stream's 7.
    const auto otherStreams = [](int count) {
        QByteArray pages;
        for (int serial = 100; serial < 100 + count; ++serial)
            pages += buildPage(serial, 0, 0, Bos, {"\x80theora"});
        return pages;
    };

    // A null line means that no particular log line is required. The duration is compared just for
    // files that open.
    struct Case {
        const char* name;
        QByteArray file;
        int result;
        const char* line;  // a line the log must hold
        QByteArray duration;
    };
    // A case with result 0 and a log line is a defect that is tolerated, such as a head cut to 18
    // of its 19 bytes. left(14) keeps one byte of the four that make up the comment count. The two
    // stream limit cases sit on either side of the border: kMaxStreams - 1 foreign streams plus
    // the Opus one still fit, one more does not.
    const Case cases[] = {
        {"plain", voice(opusHead(1, 16000, 0, 0), {tags}), 0, nullptr, "0000000020"},
        {"mapping family 1", voice(opusHead(1, 16000, 0, 1), {tags}), 7,
         "OGG\tparseIdentificationHeader: unsupported channel mapping family 1", ""},
        {"family 0 stereo", voice(opusHead(2, 16000, 0, 0), {tags}), 0,
         "OGG\tparseIdentificationHeader: incorrect channel mapping", "0000000020"},
        {"short head", voice(opusHead(1, 16000, 0, 0).left(18), {tags}), 0,
         "OGG\tparseIdentificationHeader: incorrent opus head length", "0000000020"},
        {"truncated comment list", voice(opusHead(1, 16000, 0, 0), {truncatedTags}), 0,
         "OGG\tparseCommentHeader: user comment [1] is missed", ""},
        {"comment count beyond the packet", voice(opusHead(1, 16000, 0, 0), {hugeCount}), 0,
         "OGG\tparseCommentHeader: user comment [0] length is missed", ""},
        {"vendor beyond the packet", voice(opusHead(1, 16000, 0, 0), {hugeVendor}), 0,
         "OGG\tparseCommentHeader: incorrent vendor length", ""},
        {"no comment count", voice(opusHead(1, 16000, 0, 0), {opusTags("v", {}).left(14)}), 0,
         "OGG\tparseCommentHeader: incorrent opus comment length", ""},
        {"first page not BOS", buildPage(7, 0, 0, 0, {opusHead(1, 16000, 0, 0)}), 7,
         "OGG\tfetchHeaders: unrecognized format", ""},
        {"second packet on the comment page", voice(opusHead(1, 16000, 0, 0), {tags, audio}), 7,
         "OGG\tfetchHeaders: malformed comment header", ""},
        {"no Opus stream", otherStream + buildPage(9, 1, 0, 0, {"x"}), 7, "OGG\tfetchHeaders: unrecognized format",
         ""},
        {"Opus after another stream", otherStream + voice(opusHead(1, 16000, 0, 0), {tags}), 0, nullptr,
         "0000000020"},
        {"Opus as the last stream allowed", otherStreams(OggOpusFile::kMaxStreams - 1) + voice(opusHead(1, 16000, 0, 0), {tags}),
         0, nullptr, "0000000020"},
        {"one stream too many", otherStreams(OggOpusFile::kMaxStreams) + voice(opusHead(1, 16000, 0, 0), {tags}), 7,
         "OGG\tfetchHeaders: too many streams in file (voice.ogg)", ""},
        {"same serial twice", buildPage(7, 0, 0, Bos, {opusHead(1, 16000, 0, 0)}) + voice(opusHead(1, 16000, 0, 0), {tags}),
         7, "OGG\tfetchHeaders: malformed header in file (voice.ogg)", ""},
        {"headers only", buildPage(7, 0, 0, Bos, {opusHead(1, 16000, 0, 0)}), 7,
         "OGG\tfetchHeaders: malformed id header", ""},
        {"tags not Opus", voice(opusHead(1, 16000, 0, 0), {"OpusTagz-and-more"}), 7, "OGG\tparse comment failed",
         ""},
        {"empty file", QByteArray(), 7, "OGG\tfetchHeaders: read page failed", ""},
        {"noise", QByteArray(5000, 'x'), 7, "OGG\tfetchHeaders: read page failed", ""},
    };
    for (const Case& c : cases) {
        LogCapture log("default", QtDebugMsg);
        auto file = std::make_shared<MemoryContainerFile>(c.file);
        OggOpusFile ogg(file);
        EXPECT_EQ(ogg.open(OggOpusFile::ReadMode), c.result) << c.name;
        if (c.line) {
            EXPECT_TRUE(log.lines().contains(QString::fromLatin1(c.line)))
                << c.name << "\n" << log.lines().join('\n').toStdString();
        }
        // Every rejection must also pass through internalOpen, which adds its own line after the
        // specific one.
        if (c.result == 7) {
            EXPECT_TRUE(log.lines().contains(QStringLiteral("OGG\tinternalOpen: failed to fetch headers"))) << c.name;
            EXPECT_TRUE(ogg.readComment("DURATION").isEmpty()) << c.name;  // a rejected file has no tags
        } else {
            EXPECT_EQ(ogg.readComment("DURATION"), c.duration) << c.name;
        }
        // A rejected file must not stay open in the container.
        EXPECT_EQ(file->isOpen(), c.result == 0) << c.name;
        // Whatever became of the tags, the first packet delivered must be the audio, not a header
        // or a page of a foreign stream.
        if (c.result == 0) {
            QByteArray packet;
            EXPECT_TRUE(ogg.readPacket(packet)) << c.name;
            EXPECT_EQ(packet, audio) << c.name;
        }
    }
}

// Uses values that differ from the recorder's, so that a field left at a default or read from a
// wrong offset shows. The file ends after its two header pages, which is enough to open it.
TEST(OggOpusFileTest, HeaderValuesAreRead)
{
    auto file = std::make_shared<MemoryContainerFile>(buildPage(3, 0, 0, Bos, {opusHead(1, 24000, -256, 0, 312)})
                                                      + buildPage(3, 1, 0, 0, {opusTags("x", {"K=a=b", "K=c"})}));
    OggOpusFile ogg(file);
    ASSERT_EQ(ogg.open(OggOpusFile::ReadMode), 0);
    EXPECT_EQ(ogg.identification().serialNumber, 3);
    EXPECT_EQ(ogg.identification().inputSampleRate, 24000u);
    EXPECT_EQ(ogg.identification().outputGain, -256);
    EXPECT_EQ(ogg.identification().preSkip, 312);
    // The key ends at the first equals sign, so the value may contain more of them, and of two
    // comments with the same key the first one counts.
    EXPECT_EQ(ogg.readComment("K"), QByteArray("a=b"));
    // Keys are compared with their case.
    EXPECT_TRUE(ogg.readComment("k").isNull());
    QByteArray packet;
    // With no audio page behind the tags, the first read already reaches the end.
    EXPECT_FALSE(ogg.readPacket(packet));
    EXPECT_TRUE(ogg.isEndOfStream());
}

// The writer counts time from the sample number passed with each packet, so one dummy byte serves
// as a packet and no encoder is needed. The value is asked for while the file is still open and
// without a DURATION tag.
TEST(OggOpusFileTest, WrittenDuration)
{
    struct Case {
        int frames;
        int expected;
    };
    // Whole milliseconds, not whole seconds.
    for (const Case c : {Case{0, 0}, Case{1, 20}, Case{50, 1000}, Case{75, 1500}, Case{149, 2980}}) {
        auto file = std::make_shared<MemoryContainerFile>();
        OggOpusFile ogg(file);
        ogg.initOpusLogicalStream(kRate, 1);
        ASSERT_EQ(ogg.open(OggOpusFile::WriteMode), 0);
        for (int i = 0; i < c.frames; ++i)
            ogg.writePacket(QByteArray(1, char(0x48)), kFrame);
        EXPECT_EQ(ogg.durationMs(), c.expected) << c.frames;
    }
}

// Seeks in both directions in a file of 100 packets and reads the next packet to see where the
// seek landed. Packet n starts at n * 20 ms, or granule n * 960.
TEST(OggOpusFileTest, SeekByTime)
{
    const QList<QByteArray> packets = encode(sine(100 * kFrame));
    auto file = std::make_shared<MemoryContainerFile>(writeVoice(packets));
    ASSERT_GT(readPages(file->content()).size(), 4u);  // the seek crosses pages
    OggOpusFile ogg(file);
    ASSERT_EQ(ogg.open(OggOpusFile::ReadMode), 0);
    ASSERT_EQ(ogg.durationMs(), 2000);
    // Both ends of 0 to 2000 are allowed, as the seeks to 0 and 2000 below show; one millisecond
    // outside is refused.
    EXPECT_FALSE(ogg.seek(-1));
    EXPECT_FALSE(ogg.seek(2001));

    QByteArray packet;
    for (int i = 0; i < 70; ++i)
        ASSERT_TRUE(ogg.readPacket(packet));
    // The granule is the position after the last packet read.
    EXPECT_EQ(ogg.currentGranule(), 70 * 960);
    const int opensBefore = file->opens;
    ASSERT_TRUE(ogg.seek(0));
    EXPECT_EQ(ogg.currentGranule(), 0);
    ASSERT_TRUE(ogg.readPacket(packet));
    EXPECT_EQ(packet, packets[0]);
    EXPECT_EQ(file->opens, opensBefore);  // reread from the start, not reopened

    // 1000 ms * 48 = 48000 = 50 * 960, so 50 packets are skipped and packet 50 comes next.
    ASSERT_TRUE(ogg.seek(1000));
    EXPECT_EQ(ogg.currentGranule(), 48000);
    ASSERT_TRUE(ogg.readPacket(packet));
    EXPECT_EQ(packet, packets[50]);
    // Reading packet 50 moved the position to 48960, and 1010 ms is granule 48480, so this goes
    // backwards.
    ASSERT_TRUE(ogg.seek(1010));  // back, within a packet: the packet holding it
    EXPECT_EQ(ogg.currentGranule(), 48000);
    ASSERT_TRUE(ogg.readPacket(packet));
    EXPECT_EQ(packet, packets[50]);

    ASSERT_TRUE(ogg.seek(1500));
    ASSERT_TRUE(ogg.readPacket(packet));
    EXPECT_EQ(packet, packets[75]);
    ASSERT_TRUE(ogg.seek(20));
    ASSERT_TRUE(ogg.readPacket(packet));
    EXPECT_EQ(packet, packets[1]);

    // The end itself is a valid target: the position is behind the last audio packet, 100 * 960.
    ASSERT_TRUE(ogg.seek(2000));
    EXPECT_EQ(ogg.currentGranule(), 96000);
    while (ogg.readPacket(packet))
        EXPECT_TRUE(packet.isEmpty());  // only the closing packet is left
    EXPECT_TRUE(ogg.isEndOfStream());
}

TEST(OggOpusFileTest, SeekPastTheAudioFails)
{
    // A DURATION longer than the audio: the seek runs into the end.
    auto file = std::make_shared<MemoryContainerFile>(writeVoice(encode(sine(10 * kFrame)), 5000));
    OggOpusFile ogg(file);
    ASSERT_EQ(ogg.open(OggOpusFile::ReadMode), 0);
    // 4000 lies within the claimed 5000 ms, so the range check lets it pass and the seek fails
    // when the 200 ms of audio run out.
    EXPECT_FALSE(ogg.seek(4000));
    QByteArray packet;
    // The failed seek leaves the reader at the end, but a later seek to a time that exists makes
    // it usable again.
    EXPECT_FALSE(ogg.readPacket(packet));
    EXPECT_TRUE(ogg.isEndOfStream());
    EXPECT_TRUE(ogg.seek(100));
    EXPECT_TRUE(ogg.readPacket(packet));
}

// The tag readers of CoreApi open files through a factory that has to be installed first. The file
// has no audio, so 4321 can come from nowhere but the DURATION tag.
TEST(OggOpusFileTest, TagReadersReadThroughIt)
{
    installOggOpusFileFactory();
    QByteArray meter(60, '\x11');
    auto file = std::make_shared<MemoryContainerFile>();
    {
        // The writer's scope ends before the readers open the same container.
        OggOpusFile ogg(file);
        ogg.initOpusLogicalStream(kRate, 1);
        ogg.addComment("METER", QByteArray(60, '\0'));
        ogg.addComment("DURATION", "0000000000");
        ASSERT_EQ(ogg.open(OggOpusFile::WriteMode), 0);
        ogg.replaceComment("METER", meter);
        ogg.replaceComment("DURATION", "0000004321");
    }
    EXPECT_EQ(CoreApi::readOggOpusDuration(file), 4321);
    EXPECT_EQ(CoreApi::readOggOpusMeter(file), meter);
    EXPECT_FALSE(file->isOpen());
    // The factory is global to the process; clearing it keeps this test from affecting others.
    CoreApi::setOggOpusFileFactory(nullptr);
}

// Other people's files: flipped bits, cut files and edited length fields
// (with the page CRC made valid again so that the parser sees them). None
// may crash, read outside a buffer or loop.
TEST(OggOpusFileTest, MutatedFilesAreReadSafely)
{
    const QList<QByteArray> packets = encode(sine(120 * kFrame));
    const QByteArray original = writeVoice(packets);
    const std::vector<Page> pages = readPages(original);
    ASSERT_GE(pages.size(), 4u);
    const Page& tagPage = pages[1];
    // The tags are the one packet on their page and end with it, so counting back from the page's
    // end finds their start.
    const int tagsAt = tagPage.offset + tagPage.size - tagPage.packets[0].size();
    // Offsets of the length fields of the tags and of the head's values.
    const int vendorLength = tagsAt + 8;
    // Past the 4 bytes of the vendor length and the 6 of "Zorvek".
    const int countAt = vendorLength + 4 + 6;
    const int firstComment = countAt + 4;
    // 66 is METER= with its 60 value bytes.
    const int secondComment = firstComment + 4 + 66;
    const int lengthFields[] = {vendorLength, countAt, firstComment, secondComment};
    // 66 is the true length of the METER comment and 67 is one too many; the last three sit at the
    // limits of a signed and an unsigned 32-bit integer.
    const uint32_t lengthValues[] = {0, 1, 5, 66, 67, 1000, 0x7fffffff, 0x80000000u, 0xffffffffu};

    LogCapture quiet("default", QtDebugMsg);
    // A fixed seed repeats the same files on every run. All draws come from one sequence,
    // including the seek target of files that open, so adding or removing a draw changes the
    // rounds after it.
    std::mt19937 random(20261217);
    int opened = 0;
    for (int round = 0; round < 10000; ++round) {
        QByteArray bytes = original;
        // Each kind of damage gets 2500 of the 10000 rounds.
        switch (round % 4) {
        case 0: {  // flips, anywhere
            // One to eight bits, with the CRC left as it was, so this kind mainly exercises the
            // page check.
            const int flips = 1 + int(random() % 8);
            for (int i = 0; i < flips; ++i) {
                const int at = int(random() % uint32_t(bytes.size()));
                bytes[at] = char(bytes.at(at) ^ char(1 << (random() % 8)));
            }
            break;
        }
        case 1:  // cut
            // The new length is below the old one, so at least one byte is lost; an empty file is
            // possible.
            bytes.truncate(int(random() % uint32_t(bytes.size())));
            break;
        case 2: {  // an edited length in the tags
            const int at = lengthFields[random() % 4];
            QByteArray value;
            putLe(value, lengthValues[random() % 9], 4);
            // Four bytes replace four, so the page keeps its size and tagPage still describes it.
            bytes.replace(at, 4, value);
            fixCrc(bytes, tagPage);
            break;
        }
        default: {  // edited head values or page lacing, CRC valid again
            // One of head, tags and first audio page. Byte 26 of a page is its segment count, so
            // the edit falls on that, on the lacing values or on the body, and the fixed fields
            // before it stay intact.
            const Page& page = pages[random() % 3];
            const int at = page.offset + 26 + int(random() % uint32_t(page.size - 26));
            bytes[at] = char(random());
            fixCrc(bytes, page);
            break;
        }
        }
        auto file = std::make_shared<MemoryContainerFile>(bytes);
        OggOpusFile ogg(file);
        // For a rejected file, getting here without a crash is the whole check.
        if (ogg.open(OggOpusFile::ReadMode) != 0)
            continue;
        ++opened;
        ogg.readComment("METER");
        const int duration = ogg.durationMs();
        QByteArray packet;
        int read = 0;
        // The original has 121 packets, so the limit of 1000 is reached only by a reader that no
        // longer advances as it should.
        while (ogg.readPacket(packet) && read < 1000)
            ++read;
        EXPECT_LT(read, 1000);
        // Opening and reading through may take up to twice the file's size. This is checked before
        // the seeks, which read parts of the file again.
        EXPECT_LE(file->bytesRead, qint64(bytes.size()) * 2) << round;
        // The + 1 makes the full duration a possible target. The result is ignored because a
        // damaged file may rightly refuse; the seek must merely return.
        ogg.seek(int(random() % uint32_t(duration + 1)));
        ogg.seek(0);
        ogg.readPacket(packet);
    }
    EXPECT_GT(opened, 1000);  // the parser was reached, not only the CRC check
}
