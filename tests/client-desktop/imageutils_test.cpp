#include "imageutils.h"
#include "testfiles.h"
#include "support/peakresident.h"
#include "support/pngbytes.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <random>

#include <sys/stat.h>

namespace {

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Vertical bands of the given widths and colours, left to right.
QImage bands(int height, const QVector<QPair<int, QColor>>& columns)
{
    int width = 0;
    for (const auto& band : columns)
        width += band.first;
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    int x = 0;
    for (const auto& band : columns) {
        painter.fillRect(x, 0, band.first, height, band.second);
        x += band.first;
    }
    return image;
}

bool allPixelsAre(const QImage& image, QColor colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != colour)
                return false;
    return true;
}

TEST(ImageFunctions, AvatarOfAWideImageIsItsMiddleSquareScaledDown)
{
    const QImage wide = bands(200, {{50, Qt::red}, {200, Qt::green}, {50, Qt::blue}});
    const QImage avatar = QImage::fromData(makeAvatarPng(wide, QSize(100, 100)), "PNG");
    ASSERT_EQ(avatar.size(), QSize(100, 100));
    EXPECT_TRUE(allPixelsAre(avatar.convertToFormat(QImage::Format_RGB32), Qt::green));
}

TEST(ImageFunctions, AvatarOfASmallTallImageIsItsMiddleSquareUnscaled)
{
    QImage tall(50, 80, QImage::Format_RGB32);
    tall.fill(Qt::red);
    QPainter(&tall).fillRect(0, 15, 50, 50, Qt::green);
    // One marked pixel shows that nothing was resampled.
    tall.setPixelColor(10, 15 + 20, Qt::blue);
    const QImage avatar = QImage::fromData(makeAvatarPng(tall, QSize(100, 100)), "PNG").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(avatar.size(), QSize(50, 50));
    EXPECT_EQ(avatar.pixelColor(10, 20), QColor(Qt::blue));
    EXPECT_EQ(avatar.pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(avatar.pixelColor(49, 49), QColor(Qt::green));
}

TEST(ImageFunctions, RoundedImageClampsTheRadiusToHalfTheWidth)
{
    QImage square(80, 80, QImage::Format_RGB32);
    square.fill(Qt::red);

    const QImage circle = roundedImage(square, 40);
    ASSERT_EQ(circle.size(), QSize(80, 80));
    EXPECT_EQ(circle.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(qAlpha(circle.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(circle.pixel(79, 79)), 0);
    EXPECT_EQ(qAlpha(circle.pixel(10, 10)), 0);  // outside the circle, inside the square
    EXPECT_EQ(circle.pixelColor(40, 40), QColor(Qt::red));
    EXPECT_EQ(circle.pixelColor(40, 1), QColor(Qt::red));

    EXPECT_EQ(roundedImage(square, 1000), circle);

    const QImage squareCorners = roundedImage(square, -5);
    EXPECT_EQ(squareCorners.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(squareCorners.pixelColor(79, 79), QColor(Qt::red));
    EXPECT_TRUE(roundedImage(QImage(), 10).isNull());
}

TEST(ImageFunctions, ScaleAndCropKeepsTheMiddle)
{
    const QImage wide = bands(100, {{150, Qt::red}, {100, Qt::green}, {150, Qt::blue}});
    const QImage cropped = scaleAndCropImage(wide, QSize(100, 100));
    ASSERT_EQ(cropped.size(), QSize(100, 100));
    EXPECT_TRUE(allPixelsAre(cropped, Qt::green));

    // Scaled to cover 50 x 50 (100 x 50), then its middle.
    const QImage scaled = scaleAndCropImage(bands(200, {{100, Qt::red}, {200, Qt::green}, {100, Qt::blue}}), QSize(50, 50));
    ASSERT_EQ(scaled.size(), QSize(50, 50));
    EXPECT_EQ(scaled.pixelColor(2, 25), QColor(Qt::green));
    EXPECT_EQ(scaled.pixelColor(47, 25), QColor(Qt::green));

    EXPECT_TRUE(scaleAndCropImage(QImage(), QSize(10, 10)).isNull());
    EXPECT_TRUE(scaleAndCropImage(wide, QSize()).isNull());
}

TEST(ImageFunctions, AvatarsFromAFileFillBothOutputs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("me.jpg"));
    QImage photo(300, 200, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    ASSERT_TRUE(photo.save(path, "JPG"));

    QByteArray big, small;
    getAvatarsFromUrl(QUrl::fromLocalFile(path), QSize(120, 120), QSize(40, 40), big, small);
    EXPECT_EQ(QImage::fromData(big, "PNG").size(), QSize(120, 120));
    EXPECT_EQ(QImage::fromData(small, "PNG").size(), QSize(40, 40));
}

TEST(ImageFunctions, AvatarsLeaveTheOutputsUntouchedOnFailure)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeTestFile(dir.path(), QStringLiteral("text.png"), "plain text"));
    const QUrl cases[] = {
        QUrl(),
        QUrl(QStringLiteral("https://example.org/a.png")),
        QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.png"))),
        QUrl::fromLocalFile(dir.filePath(QStringLiteral("text.png"))),
        // Picked under "All files": a pipe would block the window at its open
        // until a writer came, and a device that begins like a WBMP never ends.
        QUrl::fromLocalFile(dir.filePath(QStringLiteral("pipe.png"))),
        QUrl::fromLocalFile(QStringLiteral("/dev/zero")),
    };
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.png"))).constData(), 0600), 0);
    for (const QUrl& url : cases) {
        QByteArray first("first"), second("second");
        getAvatarsFromUrl(url, QSize(120, 120), QSize(40, 40), first, second);
        EXPECT_EQ(first, "first") << url.toString().toStdString();
        EXPECT_EQ(second, "second") << url.toString().toStdString();
    }
}

// A PNG of a few dozen bytes whose header declares width x height (RGBA).
QByteArray pngDeclaring(quint32 width, quint32 height)
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(width, header.data());
    qToBigEndian<quint32>(height, header.data() + 4);
    header[8] = 8;  // bit depth
    header[9] = 6;  // RGBA
    // A zlib stream of one empty stored block: far too little data.
    const QByteArray idat = QByteArray::fromHex("789c030000000001");
    return QByteArray::fromHex("89504e470d0a1a0a") + PngBytes::chunk("IHDR", header) + PngBytes::chunk("IDAT", idat)
           + PngBytes::chunk("IEND", {});
}

TEST(ImageDecoding, DeclaredSizesAboveTheCapAreRefusedBeforeDecoding)
{
    const QByteArray huge = pngDeclaring(50000, 50000);
    ASSERT_EQ(QImage::fromData(huge).isNull(), true);
    EXPECT_TRUE(decodeImageData(huge).isNull());

    // Small enough to decode, but one side above the cap.
    QImage strip(kMaxDecodedImageSide + 1, 1, QImage::Format_RGB32);
    strip.fill(Qt::white);
    const QByteArray over = encoded(strip, "PNG");
    ASSERT_FALSE(QImage::fromData(over).isNull());
    EXPECT_TRUE(decodeImageData(over).isNull());

    QImage atCap(1, kMaxDecodedImageSide, QImage::Format_RGB32);
    atCap.fill(Qt::white);
    EXPECT_EQ(decodeImageData(encoded(atCap, "PNG")).size(), QSize(1, kMaxDecodedImageSide));

    EXPECT_TRUE(decodeImageData({}).isNull());
    EXPECT_TRUE(decodeImageData("GIF89a but nothing more").isNull());
}

TEST(ImageDecoding, OnlyTheSupportedFormatsAreDecoded)
{
    QImage picture(16, 12, QImage::Format_ARGB32);
    picture.fill(QColor(200, 40, 90, 255));
    // Qt decodes all of these by itself; only the client's own formats may
    // reach a reader (Qt's ICO reader allocates what a 30-byte file asks).
    const struct
    {
        const char* name;
        QByteArray bytes;
        bool decoded;
    } cases[] = {
        {"png", encoded(picture, "PNG"), true},
        {"jpeg", encoded(picture, "JPG"), true},
        {"bmp", encoded(picture, "BMP"), true},
        {"gif", QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b"),
         true},
        {"ico", encoded(picture, "ICO"), false},
        {"ppm", encoded(picture, "PPM"), false},
        {"xpm", encoded(picture, "XPM"), false},
        {"xbm", encoded(picture, "XBM"), false},
        {"svg", "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='12'><rect width='16' height='12'/></svg>",
         false},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(QImage::fromData(c.bytes).isNull()) << c.name;
        EXPECT_EQ(!decodeImageData(c.bytes).isNull(), c.decoded) << c.name;
    }
}

TEST(ImageDecoding, DecodedBytesFollowTheDeclaredPixelFormat)
{
    QImage deep(64, 32, QImage::Format_RGBA64);
    deep.fill(QColor(1, 2, 3, 4));
    const QByteArray deepPng = encoded(deep, "PNG");
    QImage plain(64, 32, QImage::Format_ARGB32);
    plain.fill(QColor(1, 2, 3, 4));
    const QByteArray plainPng = encoded(plain, "PNG");
    const qint64 pixels = 64 * 32;
    const struct
    {
        const char* name;
        QByteArray bytes;
        qint64 cap;
        bool decoded;
    } cases[] = {
        {"16-bit at its 8 bytes a pixel", deepPng, pixels * 8, true},
        {"16-bit a byte over", deepPng, pixels * 8 - 1, false},
        {"8-bit at its 4 bytes a pixel", plainPng, pixels * 4, true},
        {"8-bit a byte over", plainPng, pixels * 4 - 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!decodeImageData(c.bytes, c.cap).isNull(), c.decoded) << c.name;
    EXPECT_EQ(kMaxDecodedImageBytes, qint64(8192) * 8192 * 4);
}

TEST(ImageDecoding, AJpegDecodesSmallerForTheSizeItMustCover)
{
    const QImage wide = bands(400, {{200, Qt::red}, {400, Qt::green}, {200, Qt::blue}});
    const QByteArray jpeg = encoded(wide, "JPG");
    const QByteArray png = encoded(wide, "PNG");
    // Its full size takes 800 x 400 x 4 bytes; what covers 100 x 100 is
    // 200 x 100, decoded through at most twice that.
    const qint64 cap = 400 * 200 * 4;
    EXPECT_TRUE(decodeImageData(jpeg, cap).isNull());
    const QImage small = decodeImageData(jpeg, cap, QSize(100, 100));
    EXPECT_EQ(small.size(), QSize(200, 100));
    const QColor middle = small.pixelColor(100, 50);
    EXPECT_GT(middle.green(), 200);
    EXPECT_LT(middle.red(), 60);
    // PNG has no smaller decoding: its full size counts.
    EXPECT_TRUE(decodeImageData(png, cap, QSize(100, 100)).isNull());
    // A cover larger than the picture decodes it whole.
    EXPECT_EQ(decodeImageData(jpeg, kMaxDecodedImageBytes, QSize(1600, 1600)).size(), QSize(800, 400));
}

TEST(ImageDecoding, ADeepPngBombIsRefusedBeforeItIsDecoded)
{
    const QByteArray bomb = PngBytes::deepBomb(8192);
    ASSERT_LT(bomb.size(), 4 * 1024 * 1024);
    const bool measured = PeakResident::reset();
    const qint64 before = PeakResident::kib();
    EXPECT_TRUE(decodeImageData(bomb).isNull());
    if (!measured || before < 0)
        GTEST_SKIP() << "the peak resident size cannot be reset here";
    EXPECT_LT(PeakResident::kib() - before, 64 * 1024);
}

TEST(ImageDecoding, BytesOfNoSupportedSignatureReachNoReader)
{
    // Found by fuzzing: bytes that begin like a JPEG but are none, which
    // Qt's GIF reader, merely asked whether it can read them, took for a
    // screen of half a gigabyte.
    const QByteArray found = QByteArray::fromHex(
        "ffd810662c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c000032ffc0"
        "0011080047495b030122000211010311f4f5f6f7f8f9faffda000c03010002110311003f00ffffffff");
    const bool measured = PeakResident::reset();
    const qint64 before = PeakResident::kib();
    EXPECT_TRUE(decodeImageData(found).isNull());
    if (measured && before >= 0) {
        EXPECT_LT(PeakResident::kib() - before, 64 * 1024);
    }
    // A GIF whose screen takes more than the cap is refused before Qt's
    // reader sees it: 4096 x 4096 at 4 bytes, against a cap of half that.
    QByteArray gif = QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b");
    EXPECT_FALSE(decodeImageData(gif).isNull());
    gif[6] = 0x00;
    gif[7] = 0x10;
    gif[8] = 0x00;
    gif[9] = 0x10;
    EXPECT_TRUE(decodeImageData(gif, qint64(4096) * 4096 * 2).isNull());
}

TEST(ImageDecoding, AGifFrameAboveTheCapIsFoundPastLongBlocks)
{
    // A 1 x 1 GIF whose frame comes after a comment of 300 KB: the walk of
    // its blocks reads on past what it holds at once. Placed at 16000 x 16000
    // the frame lies beyond the side cap, and is refused before any reader
    // sees it, from bytes and from a file.
    const QByteArray head = QByteArray::fromHex("47494638396101000100800000ffffff000000");
    QByteArray comment = QByteArray::fromHex("21fe");
    for (int i = 0; i < 1200; ++i)
        comment += char(255) + QByteArray(255, char('a' + i % 26));
    comment += char(0);
    const auto gif = [&](quint16 left, quint16 top) {
        QByteArray frame = QByteArray::fromHex("21f9040100000000");
        frame += char(0x2c);
        for (const quint16 value : {left, top, quint16(1), quint16(1)})
            frame += char(value & 0xff) + QByteArray(1, char(value >> 8));
        frame += QByteArray::fromHex("0002024401003b");
        return head + comment + frame;
    };
    QTemporaryDir dir;
    const auto file = [&dir](const char* name, const QByteArray& bytes) {
        QFile out(dir.filePath(QString::fromLatin1(name)));
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() ? out.fileName() : QString();
    };
    const QByteArray plain = gif(0, 0);
    const QByteArray bomb = gif(16000, 16000);
    ASSERT_GT(plain.size(), 300 * 1024);
    const QString plainPath = file("plain.gif", plain);
    const QString bombPath = file("bomb.gif", bomb);
    ASSERT_FALSE(plainPath.isEmpty());
    ASSERT_FALSE(bombPath.isEmpty());
    EXPECT_EQ(declaredImageSize(plain), QSize(1, 1));
    EXPECT_EQ(decodeImageData(plain).size(), QSize(1, 1));
    EXPECT_EQ(decodeImageFile(plainPath).size(), QSize(1, 1));

    EXPECT_FALSE(declaredImageSize(bomb).isValid());
    EXPECT_TRUE(decodeImageData(bomb).isNull());
    EXPECT_TRUE(decodeImageFile(bombPath).isNull());
    EXPECT_TRUE(decodeImageFile(dir.filePath(QStringLiteral("missing.gif"))).isNull());
}

// A file, and a count of the bytes read from it.
class CountingFile : public QIODevice
{
public:
    explicit CountingFile(const QString& path) : file_(path) {}

    bool open() { return file_.open(ReadOnly) && QIODevice::open(ReadOnly | Unbuffered); }
    qint64 bytesRead() const { return bytesRead_; }

    qint64 size() const override { return file_.size(); }
    bool seek(qint64 position) override { return file_.seek(position) && QIODevice::seek(position); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 read = file_.read(data, maxSize);
        bytesRead_ += std::max<qint64>(read, 0);
        return read;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile file_;
    qint64 bytesRead_ = 0;
};

TEST(ImageDecoding, AGifIsReadNoFurtherThanWhereItsDecoderStops)
{
    // Every GIF here is a 1 x 1 picture whose pixel is white (index 0 of the
    // palette white, black), followed by 64 MB of zeros in a sparse file.
    // Its decoder never looks past the trailer, or past a block it does not
    // know, so neither should its reader.
    const QByteArray head = QByteArray::fromHex("47494638396101000100800000ffffff000000");
    const QByteArray control = QByteArray::fromHex("21f9040100000000");
    const QByteArray frame = QByteArray::fromHex("2c00000000010001000002024401");
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"after the trailer", head + control + frame + QByteArray::fromHex("003b")},
        // Trailer bytes inside a comment are data, not the trailer.
        {"trailer bytes in a comment", head + QByteArray::fromHex("21fe033b3b3b00") + control + frame
                                           + QByteArray::fromHex("003b")},
        {"after an unknown block", head + control + frame + QByteArray::fromHex("0055")},
        // A control extension whose first block is empty: the decoder takes
        // the byte after it (here that of a trailer) for the length of the
        // next block, and reads the frame behind it.
        {"an empty control block", head + QByteArray::fromHex("21f9003b") + QByteArray(0x3b, 'x')
                                       + QByteArray::fromHex("00") + frame + QByteArray::fromHex("003b")},
    };
    constexpr qint64 kTail = 64LL * 1024 * 1024;
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("tailed.gif"));
        ASSERT_TRUE(writeTestFile(dir.path(), QStringLiteral("tailed.gif"), c.bytes)) << c.name;
        ASSERT_TRUE(QFile::resize(path, c.bytes.size() + kTail)) << c.name;
        CountingFile file(path);
        ASSERT_TRUE(file.open()) << c.name;
        const QImage image = decodeImageDevice(file);
        ASSERT_EQ(image.size(), QSize(1, 1)) << c.name;
        EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(Qt::white)) << c.name;
        EXPECT_LT(file.bytesRead(), 1024 * 1024) << c.name;
    }
}

TEST(ImageDecoding, RandomBytesNeverCrashTheDecoder)
{
    QImage picture(24, 16, QImage::Format_ARGB32);
    picture.fill(QColor(10, 200, 30, 128));
    const QByteArray seeds[] = {encoded(picture, "PNG"), encoded(picture, "JPG"), encoded(picture, "BMP"),
                                // Qt writes no GIF: a 1 x 1 one by hand.
                                QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c00000000"
                                                    "010001000002024401003b"),
                                pngDeclaring(64, 64)};
    std::mt19937 random(20260127);
    for (const QByteArray& seed : seeds) {
        ASSERT_FALSE(decodeImageData(seed).isNull() && seed != pngDeclaring(64, 64));
        for (int round = 0; round < 300; ++round) {
            QByteArray bytes = seed;
            const int flips = 1 + int(random() % 8);
            for (int i = 0; i < flips; ++i)
                bytes[int(random() % bytes.size())] = char(random());
            if (random() % 4 == 0)
                bytes.truncate(int(random() % bytes.size()));
            const QImage image = decodeImageData(bytes);
            if (!image.isNull()) {
                EXPECT_LE(image.width(), kMaxDecodedImageSide);
                EXPECT_LE(image.height(), kMaxDecodedImageSide);
            }
        }
    }
}

} // namespace
