#include "imageutils.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <memory>

namespace {
Q_LOGGING_CATEGORY(lcImageUtils, "com.zorvek.utils.imageUtils")

// A device's bytes, read forward a chunk at a time: the GIF walk needs the
// length of every block, not the whole file in memory.
class ForwardBytes
{
public:
    explicit ForwardBytes(QIODevice& device) : device_(device), size_(device.size()) {}

    qint64 size() const { return size_; }
    bool failed() const { return failed_; }

    // The byte at position, which must lie before size(); 0 once a read fails.
    int at(qint64 position)
    {
        if (position < start_ || position >= start_ + window_.size()) {
            window_.clear();
            if (!failed_ && device_.seek(position))
                window_ = device_.read(kChunk);
            start_ = position;
            if (window_.isEmpty()) {
                failed_ = true;
                return 0;
            }
        }
        return quint8(window_[int(position - start_)]);
    }

    int littleEndian16(qint64 position) { return at(position) | (at(position + 1) << 8); }

private:
    static constexpr int kChunk = 64 * 1024;
    QIODevice& device_;
    const qint64 size_;
    qint64 start_ = 0;
    QByteArray window_;
    bool failed_ = false;
};

// The first bytes of a device, up to an end: what Qt's GIF reader gets in place
// of a file, since its size probe reads on to the device's end whatever the
// GIF holds.
class DeviceHead : public QIODevice
{
public:
    DeviceHead(QIODevice& device, qint64 end) : device_(device), end_(end) {}

    bool open() { return device_.seek(0) && QIODevice::open(ReadOnly | Unbuffered); }

    qint64 size() const override { return end_; }
    bool seek(qint64 position) override
    {
        return position <= end_ && device_.seek(position) && QIODevice::seek(position);
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        return device_.read(data, std::min(maxSize, std::max<qint64>(end_ - device_.pos(), 0)));
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice& device_;
    const qint64 end_;
};

// What Qt's reader reports for a GIF need not be what its decoder allocates:
// that follows the screen and the frames. Every frame must lie within the
// cap. A structure that ends early is left to the decoder, which fails on it.
// The blocks are taken as the decoder takes them; decoderEnd becomes the end
// of the byte where it stops (the trailer, or a block it does not know), or
// -1 when it may read on to the device's end.
bool gifFramesWithinCap(QIODevice& device, qint64 maxDecodedBytes, qint64& decoderEnd)
{
    constexpr int kHeader = 13;
    decoderEnd = -1;
    ForwardBytes data(device);
    if (data.size() < kHeader)
        return true;
    const int screenWidth = data.littleEndian16(6);
    const int screenHeight = data.littleEndian16(8);
    if (screenWidth > kMaxDecodedImageSide || screenHeight > kMaxDecodedImageSide
        || qint64(screenWidth) * screenHeight * 4 > maxDecodedBytes)
        return false;
    qint64 at = kHeader;
    const int screenFlags = data.at(10);
    if (screenFlags & 0x80)
        at += 3 * (1 << ((screenFlags & 0x07) + 1));
    const auto skipSubBlocks = [&data](qint64 position) {
        while (position < data.size() && !data.failed()) {
            const int length = data.at(position);
            position += 1 + length;
            if (length == 0)
                break;
        }
        return position;
    };
    while (at < data.size() && !data.failed()) {
        const int introducer = data.at(at);
        if (introducer == 0x21) {
            // The decoder reads the first block of a graphic control or an
            // application extension as data even when it is empty.
            const int label = at + 1 < data.size() ? data.at(at + 1) : 0;
            at += 2;
            if ((label == 0xF9 || label == 0xFF) && at < data.size())
                at += 1 + data.at(at);
            at = skipSubBlocks(at);
        } else if (introducer == 0x2C) {
            if (at + 10 > data.size())
                return true;
            const int left = data.littleEndian16(at + 1);
            const int top = data.littleEndian16(at + 3);
            const int width = data.littleEndian16(at + 5);
            const int height = data.littleEndian16(at + 7);
            if (left + width > kMaxDecodedImageSide || top + height > kMaxDecodedImageSide
                || qint64(left + width) * (top + height) * 4 > maxDecodedBytes)
                return false;
            const int flags = data.at(at + 9);
            at += 10;
            if (flags & 0x80)
                at += 3 * (1 << ((flags & 0x07) + 1));
            at = skipSubBlocks(at + 1);
        } else {
            if (!data.failed())
                decoderEnd = at + 1;
            break;
        }
    }
    return !data.failed();
}

// The supported format whose signature the bytes begin with; empty for
// none. No reader sees bytes of another format: Qt's GIF reader, asked
// whether it can read them, decodes whatever sizes they hold.
QByteArray supportedFormatOf(const QByteArray& data)
{
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return QByteArrayLiteral("png");
    if (data.startsWith("\xff\xd8\xff"))
        return QByteArrayLiteral("jpeg");
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return QByteArrayLiteral("gif");
    if (data.startsWith("BM"))
        return QByteArrayLiteral("bmp");
    if (data.startsWith("RIFF") && data.mid(8, 4) == "WEBP")
        return QByteArrayLiteral("webp");
    // WBMP has no signature: its type 0 and fixed header 0.
    if (data.size() > 2 && data[0] == 0 && data[1] == 0)
        return QByteArrayLiteral("wbmp");
    return {};
}

// The signature bytes supportedFormatOf looks at.
constexpr int kSignatureBytes = 12;

// Opens the reader of the device's supported format on it; false when it has
// none or a GIF's screen or frames are above the caps. Qt's GIF reader
// allocates the screen and decodes frames even to tell the size, so those are
// checked before it sees the device; it then reads no further than its
// decoder does, through gifHead, which must outlive the reader's use.
bool openSupportedReader(QIODevice& device, qint64 maxDecodedBytes, QImageReader& reader,
                         std::unique_ptr<DeviceHead>& gifHead)
{
    const QByteArray format = supportedFormatOf(device.peek(kSignatureBytes));
    if (format.isEmpty())
        return false;
    QIODevice* source = &device;
    if (format == "gif") {
        qint64 decoderEnd = -1;
        if (!gifFramesWithinCap(device, maxDecodedBytes, decoderEnd) || !device.seek(0))
            return false;
        if (decoderEnd >= 0 && decoderEnd < device.size()) {
            gifHead = std::make_unique<DeviceHead>(device, decoderEnd);
            if (!gifHead->open())
                return false;
            source = gifHead.get();
        }
    }
    reader.setDevice(source);
    reader.setFormat(format);
    reader.setAutoDetectImageFormat(false);
    return reader.canRead();
}

// A reader that does not tell its pixel format decodes to at most 32 bits
// (GIF, BMP); PNG reports its 64-bit formats.
qint64 decodedBytesPerPixel(QImage::Format format)
{
    if (format == QImage::Format_Invalid)
        return 4;
    return std::max(1, QImage::toPixelFormat(format).bitsPerPixel() / 8);
}
}

QSize ImageUtils::getImageSize(const QUrl& url) const
{
    QImageReader reader(url.toLocalFile());
    return reader.size();
}

QSize declaredImageSize(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    std::unique_ptr<DeviceHead> gifHead;
    QImageReader reader;
    if (!openSupportedReader(buffer, kMaxDecodedImageBytes, reader, gifHead))
        return {};
    return reader.size();
}

QImage decodeImageDevice(QIODevice& device, qint64 maxDecodedBytes, const QSize& coverSize)
{
    std::unique_ptr<DeviceHead> gifHead;
    QImageReader reader;
    if (!openSupportedReader(device, maxDecodedBytes, reader, gifHead))
        return {};
    const QByteArray format = reader.format();
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.width() > kMaxDecodedImageSide || declared.height() > kMaxDecodedImageSide)
        return {};
    QSize decoded = declared;
    if (format == "jpeg" && coverSize.isValid() && !coverSize.isEmpty()) {
        const QSize cover = declared.scaled(coverSize, Qt::KeepAspectRatioByExpanding);
        if (cover.width() < declared.width() && cover.height() < declared.height()) {
            reader.setScaledSize(cover);
            // libjpeg decodes at a half, a quarter or an eighth before the
            // reader's last scaling: at most twice each side of the cover.
            decoded = QSize(std::min(declared.width(), 2 * cover.width()),
                            std::min(declared.height(), 2 * cover.height()));
        }
    }
    if (qint64(decoded.width()) * decoded.height() * decodedBytesPerPixel(reader.imageFormat()) > maxDecodedBytes)
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
    // A reader may decode to a size other than the one it declared.
    if (image.width() > kMaxDecodedImageSide || image.height() > kMaxDecodedImageSide
        || image.sizeInBytes() > maxDecodedBytes)
        return {};
    return image;
}

QImage decodeImageData(const QByteArray& data, qint64 maxDecodedBytes, const QSize& coverSize)
{
    if (data.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return decodeImageDevice(buffer, maxDecodedBytes, coverSize);
}

QImage decodeImageFile(const QString& path, qint64 maxDecodedBytes, const QSize& coverSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decodeImageDevice(file, maxDecodedBytes, coverSize);
}

bool openAvatarFile(QFile& file)
{
    // A pipe blocks its opener until a writer comes, and a device never ends:
    // only a plain file can be an avatar.
    return QFileInfo(file.fileName()).isFile() && file.open(QIODevice::ReadOnly);
}

QByteArray readAvatarFile(QFile& file)
{
    if (file.isSequential() || file.size() > kMaxAvatarFileBytes
        || supportedFormatOf(file.peek(kSignatureBytes)).isEmpty())
        return {};
    // Bounded: a file still being written may have grown since its size was read.
    QByteArray bytes = file.read(kMaxAvatarFileBytes + 1);
    if (bytes.size() > kMaxAvatarFileBytes)
        return {};
    return bytes;
}

void getAvatarsFromUrl(const QUrl& url, const QSize& firstMaxSize, const QSize& secondMaxSize,
                       QByteArray& firstPng, QByteArray& secondPng)
{
    if (url.isEmpty())
        return;
    if (!url.isLocalFile()) {
        qCWarning(lcImageUtils) << "getAvatarsFromUrl" << "URL is not local:" << url;
        return;
    }
    QFile file(url.toLocalFile());
    if (!openAvatarFile(file)) {
        qCWarning(lcImageUtils) << "getAvatarsFromUrl" << "Failed to open avatar file:" << file.fileName();
        return;
    }
    const QByteArray bytes = readAvatarFile(file);
    file.close();
    const QImage image = decodeImageData(bytes);
    if (image.isNull()) {
        qCWarning(lcImageUtils) << "getAvatarsFromUrl" << "Failed to open avatar file as image!";
        return;
    }
    secondPng = makeAvatarPng(image, secondMaxSize);
    firstPng = makeAvatarPng(image, firstMaxSize);
}

QByteArray makeAvatarPng(const QImage& image, const QSize& maxSize)
{
    QImage square = image;
    const int width = image.width();
    const int height = image.height();
    if (width > height)
        square = image.copy(width / 2 - height / 2, 0, height, height);
    else if (height > width)
        square = image.copy(0, height / 2 - width / 2, width, width);

    if (square.width() > maxSize.width() || square.height() > maxSize.height())
        square = square.scaled(maxSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    square.save(&buffer, "PNG");
    return png;
}

QImage roundedImage(const QImage& image, double radius)
{
    if (image.isNull())
        return {};
    QImage rounded(image.size(), QImage::Format_ARGB32_Premultiplied);
    rounded.fill(Qt::transparent);

    const double cornerRadius = std::min(radius > 0 ? radius : 0.0, image.width() / 2.0);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(image));
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(image.size())), cornerRadius, cornerRadius, Qt::AbsoluteSize);
    return rounded;
}

QImage scaleAndCropImage(const QImage& image, const QSize& size)
{
    if (image.isNull() || size.isNull())
        return {};
    QImage scaled = image;
    if (scaled.size() != size)
        scaled = scaled.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    if (scaled.size() == size)
        return scaled;
    const int x = scaled.width() > scaled.height() ? (scaled.width() - size.width()) / 2 : 0;
    const int y = scaled.height() >= scaled.width() ? (scaled.height() - size.height()) / 2 : 0;
    return scaled.copy(x, y, size.width(), size.height());
}

QPair<QString, int> imageSaveFormat(const QString& suffix)
{
    const QString lower = suffix.toLower();
    if (lower == QLatin1String("jpg") || lower == QLatin1String("jpeg"))
        return {QStringLiteral("jpg"), 50};
    return {QStringLiteral("png"), -1};
}

const QStringList& supportedImageFormats()
{
    static const QStringList formats = {QStringLiteral("bmp"),  QStringLiteral("gif"),  QStringLiteral("jpeg"),
                                        QStringLiteral("jpg"),  QStringLiteral("png"),  QStringLiteral("wbmp"),
                                        QStringLiteral("webp")};
    return formats;
}
