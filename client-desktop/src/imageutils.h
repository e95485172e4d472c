#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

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

// Decodes bytes whose format is taken from their content. The declared size
// is read first; a size above the cap, or one the reader cannot tell, is
// refused. A null image on failure.
QImage decodeImageData(const QByteArray& data);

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
