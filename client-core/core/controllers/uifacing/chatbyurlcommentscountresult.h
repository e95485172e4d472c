#pragma once

#include <QMetaType>
#include <QtGlobal>

namespace CoreApi {

enum ChatByUrlCommentsCountResult : qint32 {
    ChatByUrlCommentsCountOk = 0,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ChatByUrlCommentsCountResult)
