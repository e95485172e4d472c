/*
 * Declares the attachment record's fields from its constructor. The type strings are labels used
 * in registry keys, so "int64_t" can describe a qint64.
 */
#include "messenger/filedata_v1.h"

namespace Messenger {

FileData_v1::FileData_v1()
{
    declareFields(this, [this] {
        return FieldList{
            field(this, "fileId", "FileId", &FileData_v1::fileId),
            field(this, "url", "QByteArray", &FileData_v1::url),
            field(this, "size", "int64_t", &FileData_v1::size),
            field(this, "metaData", "MetaData", &FileData_v1::metaData),
        };
    });
}

}  // namespace Messenger
