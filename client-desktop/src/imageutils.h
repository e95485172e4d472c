#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

class QFile;
class QIODevice;

// QML singleton: the pixel size of a local image without decoding it.
class ImageUtils : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Invalid when the file is missing or not an image.
    Q_INVOKABLE QSize getImageSize(const QUrl& url) const;
};

// Images from outside (files, received bytes) wider or higher than this are
// refused before decoding: Qt itself sets no allocation limit.
constexpr int kMaxDecodedImageSide = 8192;
// What one decoded picture may take: a 32-bit picture at the side cap.
constexpr qint64 kMaxDecodedImageBytes = qint64(kMaxDecodedImageSide) * kMaxDecodedImageSide * 4;
// A thumbnail is a small picture: what it may take decoded.
constexpr qint64 kMaxDecodedThumbnailBytes = qint64(1024) * 1024 * 4;

// Decodes bytes in one of the supportedImageFormats, taken from their
// content; no other reader sees them. The declared size and pixel format
// are read first: a side above the cap, decoded bytes above maxDecodedBytes,
// or a size the reader cannot tell are refused. With a valid coverSize a
// reader that can decode smaller (JPEG) decodes to the size that covers it,
// and the cap applies to what it decodes. A null image on failure.
QImage decodeImageData(const QByteArray& data, qint64 maxDecodedBytes = kMaxDecodedImageBytes,
                       const QSize& coverSize = QSize());

// decodeImageData of the bytes of an open device that can seek, read from the
// device itself as far as the reader needs them.
QImage decodeImageDevice(QIODevice& device, qint64 maxDecodedBytes = kMaxDecodedImageBytes,
                         const QSize& coverSize = QSize());

// decodeImageDevice of a picture file; a null image also when it cannot be
// opened.
QImage decodeImageFile(const QString& path, qint64 maxDecodedBytes = kMaxDecodedImageBytes,
                       const QSize& coverSize = QSize());

// A picked avatar file is read whole: larger ones are refused unread.
constexpr qint64 kMaxAvatarFileBytes = 64 * 1024 * 1024;

// The whole of an open avatar file; empty, without reading it, when it is
// larger than kMaxAvatarFileBytes (also when it grew while read), is not
// a plain file, or begins like none of the
// supportedImageFormats.
QByteArray readAvatarFile(QFile& file);

// Opens a picked avatar file for reading; false, and nothing opened, unless
// it is a plain file (a pipe or a device is refused before it can block).
bool openAvatarFile(QFile& file);

// The size bytes in one of the supportedImageFormats declare, read as
// decodeImageData reads it (no other reader sees them); invalid for others.
QSize declaredImageSize(const QByteArray& data);

// Fills the two outputs with avatars of the image file at url for the two
// maximum sizes. On failure a warning is logged and the outputs are left as
// they were.
void getAvatarsFromUrl(const QUrl& url, const QSize& firstMaxSize, const QSize& secondMaxSize,
                       QByteArray& firstPng, QByteArray& secondPng);

// The centred square of the image, scaled down to maxSize when larger, as PNG.
QByteArray makeAvatarPng(const QImage& image, const QSize& maxSize);

// The image inside a rounded rectangle over its whole area, transparent
// outside it. The radius is clamped to [0, half the width].
QImage roundedImage(const QImage& image, double radius);

// The image scaled to cover size and cut to it around the middle.
QImage scaleAndCropImage(const QImage& image, const QSize& size);

// The format and quality to save an image under a file suffix.
QPair<QString, int> imageSaveFormat(const QString& suffix);
// "bmp", "gif", "jpeg", "jpg", "png", "wbmp", "webp".
const QStringList& supportedImageFormats();
