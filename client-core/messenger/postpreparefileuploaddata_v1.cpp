/*
 * Binds the four fields of the upload request to their members: three byte arrays that describe
 * the file, and its size as a signed 64-bit number.
 */
#include "messenger/postpreparefileuploaddata_v1.h"

namespace Messenger {

PostPrepareFileUploadData_v1::PostPrepareFileUploadData_v1()
{
    declareFields(this, [this] {
        return FieldList{
            field(this, "hash", "QByteArray", &PostPrepareFileUploadData_v1::hash),
            field(this, "hashType", "QByteArray", &PostPrepareFileUploadData_v1::hashType),
            field(this, "contentType", "QByteArray", &PostPrepareFileUploadData_v1::contentType),
            field(this, "size", "int64_t", &PostPrepareFileUploadData_v1::size),
        };
    });
}

}  // namespace Messenger
