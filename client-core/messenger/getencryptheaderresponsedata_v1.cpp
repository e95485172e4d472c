/*
 * Declares the response's error and header bytes; the label "QByteArray" does not reveal that the
 * header is optional.
 */
#include "messenger/getencryptheaderresponsedata_v1.h"

namespace Messenger {

GetEncryptHeaderResponseData_v1::GetEncryptHeaderResponseData_v1()
{
    declareFields(this, [this] {
        return FieldList{
            field(this, "result", "Error", &GetEncryptHeaderResponseData_v1::result),
            field(this, "encryptHeader", "QByteArray", &GetEncryptHeaderResponseData_v1::encryptHeader),
        };
    });
}

}  // namespace Messenger
