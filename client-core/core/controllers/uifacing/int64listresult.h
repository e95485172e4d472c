#pragma once

#include <QList>
#include <QMetaType>
#include <QtGlobal>

namespace CoreApi {

// A list of ids and its status: 0, or 1 when the directory does not exist.
struct Int64ListResult
{
    qint32 status = 0;
    QList<qint64> list;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::Int64ListResult)
