#pragma once

#include "messenger/metadataitem.h"
#include "messenger/recordtypes.h"
#include "messenger/serializeddata.h"

#include <QList>

namespace Messenger {

// One file attached to a message.
class FileData_v1 : public SerializedData<FileData_v1>
{
public:
    FileData_v1();

    FileId fileId;
    QByteArray url;
    qint64 size = 0;
    QList<MetaDataItem> metaData;
};

// The family name stands for its newest class.
using FileData = FileData_v1;
using FileList = QList<FileData>;

}  // namespace Messenger
