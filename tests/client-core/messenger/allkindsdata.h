#pragma once

#include "messenger/encryptheaderdata_v1.h"
#include "messenger/error.h"
#include "messenger/filedata_v1.h"
#include "messenger/httpheader.h"
#include "messenger/recordtypes.h"
#include "messenger/serializeddata.h"
#include "messenger/servicemessageid.h"

#include <optional>

namespace Messenger {

// A test record holding one field of every kind, plain and optional.
class AllKindsData_v1 : public SerializedData<AllKindsData_v1>
{
public:
    AllKindsData_v1()
    {
        declareFields(this, [this] {
            return FieldList{
                field(this, "i64", "int64_t", &AllKindsData_v1::i64),
                field(this, "u64", "uint64_t", &AllKindsData_v1::u64),
                field(this, "i32", "int", &AllKindsData_v1::i32),
                field(this, "u32", "uint32_t", &AllKindsData_v1::u32),
                field(this, "flag", "bool", &AllKindsData_v1::flag),
                field(this, "bytes", "QByteArray", &AllKindsData_v1::bytes),
                field(this, "id", "ServiceMessageId", &AllKindsData_v1::id),
                field(this, "result", "Error", &AllKindsData_v1::result),
                field(this, "users", "UserIdList", &AllKindsData_v1::users),
                field(this, "headers", "HTTPHeaders", &AllKindsData_v1::headers),
                field(this, "files", "FileList", &AllKindsData_v1::files),
                field(this, "header", "EncryptHeaderData", &AllKindsData_v1::header),
                field(this, "optBytes", "QByteArray", &AllKindsData_v1::optBytes),
                field(this, "optId", "ServiceMessageId", &AllKindsData_v1::optId),
                field(this, "optHeaders", "HTTPHeaders", &AllKindsData_v1::optHeaders),
                field(this, "optFiles", "FileList", &AllKindsData_v1::optFiles),
                field(this, "optHeader", "EncryptHeaderData", &AllKindsData_v1::optHeader),
            };
        });
    }

    qint64 i64 = 0;
    quint64 u64 = 0;
    qint32 i32 = 0;
    quint32 u32 = 0;
    bool flag = false;
    QByteArray bytes;
    ServiceMessageId id;
    Error result;
    UserIdList users;
    QList<HttpHeader> headers;
    FileList files;
    EncryptHeaderData header;
    std::optional<QByteArray> optBytes;
    std::optional<ServiceMessageId> optId;
    std::optional<QList<HttpHeader>> optHeaders;
    std::optional<FileList> optFiles;
    std::optional<EncryptHeaderData> optHeader;
};

}  // namespace Messenger
