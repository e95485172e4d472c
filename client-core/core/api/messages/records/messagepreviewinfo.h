#pragma once

#include <QByteArray>
#include <QString>

namespace CoreApi {

// The link preview of a message.
struct MessagePreviewInfo
{
    QString url;
    QString normalizedUrl;
    QString title;
    QByteArray scaledImage;
    quint32 imageWidth = 0;
    quint32 imageHeight = 0;
    quint32 reserved = 0;
    QString imageUrl;
    QString description;
    bool valid = false;
    QByteArray sign;
};

}  // namespace CoreApi
