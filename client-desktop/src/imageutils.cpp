#include "imageutils.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {
Q_LOGGING_CATEGORY(lcImageUtils, "com.zorvek.utils.imageUtils")

quint16 littleEndian16(const QByteArray& data, int at)
{
    return quint16(quint8(data[at]) | (quint8(data[at + 1]) << 8));
}

// What Qt's reader reports for a GIF need not be what its decoder allocates:
// that follows the screen and the frames. Every frame must lie within the
// cap. A structure that ends early is left to the decoder, which fails on it.
bool gifFramesWithinCap(const QByteArray& data)
{
    constexpr int kHeader = 13;
    if (data.size() < kHeader)
        return true;
    if (littleEndian16(data, 6) > kMaxDecodedImageSide || littleEndian16(data, 8) > kMaxDecodedImageSide)
        return false;
    int at = kHeader;
    const quint8 screenFlags = quint8(data[10]);
    if (screenFlags & 0x80)
        at += 3 * (1 << ((screenFlags & 0x07) + 1));
    const auto skipSubBlocks = [&data](int position) {
        while (position < data.size()) {
            const int length = quint8(data[position]);
            position += 1 + length;
            if (length == 0)
                break;
        }
        return position;
    };
    while (at < data.size()) {
        const quint8 introducer = quint8(data[at]);
        if (introducer == 0x21) {
            at = skipSubBlocks(at + 2);
        } else if (introducer == 0x2C) {
            if (at + 10 > data.size())
                return true;
            const int left = littleEndian16(data, at + 1);
            const int top = littleEndian16(data, at + 3);
            const int width = littleEndian16(data, at + 5);
            const int height = littleEndian16(data, at + 7);
            if (left + width > kMaxDecodedImageSide || top + height > kMaxDecodedImageSide)
                return false;
            const quint8 flags = quint8(data[at + 9]);
            at += 10;
            if (flags & 0x80)
                at += 3 * (1 << ((flags & 0x07) + 1));
            at = skipSubBlocks(at + 1);
        } else {
            return true;
        }
    }
    return true;
}

// The first of the supported formats whose reader takes the bytes; empty
// when none does. Readers of other formats never see them.
QByteArray supportedFormatOf(QIODevice* device)
{
    for (const QString& name : supportedImageFormats()) {
        const QByteArray format = name.toLatin1();
        QImageReader probe(device, format);
        probe.setAutoDetectImageFormat(false);
        const bool readable = probe.canRead();
        // A reader that refuses may have read on.
        device->seek(0);
        if (readable)
            return format == "jpg" ? QByteArrayLiteral("jpeg") : format;
    }
    return {};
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

QImage decodeImageData(const QByteArray& data, qint64 maxDecodedBytes, const QSize& coverSize)
{
    if (data.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = supportedFormatOf(&buffer);
    if (format.isEmpty())
        return {};
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.width() > kMaxDecodedImageSide || declared.height() > kMaxDecodedImageSide)
        return {};
    if (format == "gif" && !gifFramesWithinCap(data))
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
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcImageUtils) << "getAvatarsFromUrl" << "Failed to open avatar file:" << file.fileName();
        return;
    }
    const QByteArray bytes = file.readAll();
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
