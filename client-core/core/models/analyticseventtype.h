#pragma once

#include <QMetaType>

namespace CoreApi {

// Kind of an analytics event; the desktop sends the numbers it knows.
enum class AnalyticsEventType : int {
    InfoBubbleClicked = 14,
    InfoBubbleCommentsClicked = 15,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::AnalyticsEventType)
