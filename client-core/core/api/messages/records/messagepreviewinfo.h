#pragma once

#include <QByteArray>
#include <QMetaType>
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
    quint32 extraValue = 0;
    QString imageUrl;
    QString description;
    // Not part of the byte form.
    bool valid = false;
    QByteArray sign;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::MessagePreviewInfo)
