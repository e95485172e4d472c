#include "messenger/chatuserinfodata_v2.h"

namespace Messenger {

// The base constructor has already declared the version 1 fields; only the addition follows.
ChatUserInfoData_v2::ChatUserInfoData_v2()
{
    declareFields(this, [this] {
        return FieldList{field(this, "muted", "bool", &ChatUserInfoData_v2::muted)};
    });
}

}  // namespace Messenger
