#pragma once

#include "globalconstants.h"

#include <QFileInfo>
#include <QString>

// The media player's decoder. Stand-in: only the format test, from the
// audio and video suffix lists; the full class is still to come.
class MultimediaDecoder
{
public:
    static bool isSupportedFormat(const QString& fileName)
    {
        const QString suffix = QFileInfo(fileName).suffix().toLower();
        return !suffix.isEmpty()
               && (GlobalConstants::kAudioExtensions.contains(suffix) || GlobalConstants::kVideoExtensions.contains(suffix));
    }
};
