#pragma once

#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/storages/sqlqueryhelper.h"

// Writes the contacts of the container to an open file as a contacts pack.
class StoragePackerInterface : public SqlQueryHelper
{
    Q_OBJECT

public:
    using SqlQueryHelper::SqlQueryHelper;

    // Whether every contact was written.
    virtual bool pack(CoreApi::FileGeneratedInterface& file) = 0;

signals:
    void progressChanged(qint8 percent);
};
