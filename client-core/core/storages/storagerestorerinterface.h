#pragma once

#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/storages/sqlqueryhelper.h"

// Merges a contacts pack read from an open file into the container's contacts.
class StorageRestorerInterface : public SqlQueryHelper
{
    Q_OBJECT

public:
    using SqlQueryHelper::SqlQueryHelper;

    // Whether the whole pack was merged and committed; otherwise nothing of it
    // stays.
    virtual bool restore(CoreApi::FileGeneratedInterface& file) = 0;

signals:
    void progressChanged(qint8 percent);
};
