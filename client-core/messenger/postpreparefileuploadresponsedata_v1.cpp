/*
 * Binds the eight fields of the upload response to their members, from the result to the expiry
 * time.
 */
#include "messenger/postpreparefileuploadresponsedata_v1.h"

namespace Messenger {

PostPrepareFileUploadResponseData_v1::PostPrepareFileUploadResponseData_v1()
{
    // The strings are separate from the C++ types: httpHeaders is declared as HTTPHeaders while
    // the member is an optional QList of HttpHeader, and startFrom is signed where chunkSize is
    // unsigned.
    declareFields(this, [this] {
        return FieldList{
            field(this, "result", "Error", &PostPrepareFileUploadResponseData_v1::result),
            field(this, "fileId", "QByteArray", &PostPrepareFileUploadResponseData_v1::fileId),
            field(this, "uploadUrl", "QByteArray", &PostPrepareFileUploadResponseData_v1::uploadUrl),
            field(this, "downloadUrl", "QByteArray", &PostPrepareFileUploadResponseData_v1::downloadUrl),
            field(this, "httpHeaders", "HTTPHeaders", &PostPrepareFileUploadResponseData_v1::httpHeaders),
            field(this, "startFrom", "int64_t", &PostPrepareFileUploadResponseData_v1::startFrom),
            field(this, "chunkSize", "uint64_t", &PostPrepareFileUploadResponseData_v1::chunkSize),
            field(this, "uploadExpire", "TimeStamp", &PostPrepareFileUploadResponseData_v1::uploadExpire),
        };
    });
}

}  // namespace Messenger
