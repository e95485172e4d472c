#pragma once

#include <QList>
#include <QMetaType>
#include <QtGlobal>

namespace CoreApi {

// The position of one record in a sectioned record list.
struct ListRecordIndexPath
{
    qint64 sectionIndex = 0;
    qint64 indexInSection = 0;
    // Records in all earlier sections plus indexInSection.
    qint64 listIndex = 0;
    qint64 recordId = 0;

    bool operator==(const ListRecordIndexPath& other) const
    {
        return sectionIndex == other.sectionIndex && indexInSection == other.indexInSection
               && listIndex == other.listIndex && recordId == other.recordId;
    }
    bool operator!=(const ListRecordIndexPath& other) const { return !(*this == other); }
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ListRecordIndexPath)
Q_DECLARE_METATYPE(QList<CoreApi::ListRecordIndexPath>)
