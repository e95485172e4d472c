/*
 * Declares the record's two fields; the optional data is listed under its plain type name,
 * QByteArray.
 */
#include "messenger/encryptheaderdata_v1.h"

namespace Messenger {

EncryptHeaderData_v1::EncryptHeaderData_v1()
{
    declareFields(this, [this] {
        return FieldList{
            field(this, "hash", "EncryptHeaderHash", &EncryptHeaderData_v1::hash),
            field(this, "data", "QByteArray", &EncryptHeaderData_v1::data),
        };
    });
}

}  // namespace Messenger
