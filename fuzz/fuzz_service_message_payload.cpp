// A service-message payload read field by field: the first byte is the count
// of fields (up to 8), the next bytes pick the reader of each, the rest is
// the payload.
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"

#include "core/models/servicemessagepayloadreader.h"

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const int count = input.takeByte() % 9;
    quint8 fields[8] = {};
    for (int i = 0; i < count; ++i)
        fields[i] = input.takeByte();
    ServiceMessagePayloadReader reader(input.rest());
    for (int i = 0; i < count; ++i) {
        switch (fields[i] % 12) {
        case 0: reader.bytes(); break;
        case 1: reader.text(); break;
        case 2: reader.int64(); break;
        case 3: reader.int32(); break;
        case 4: reader.int8(); break;
        case 5: reader.uint8(); break;
        case 6: reader.boolean(); break;
        case 7: reader.int64List(); break;
        case 8: reader.bytesList(); break;
        case 9: reader.senderMessageIdList(); break;
        case 10: reader.memberRoleList(); break;
        default: reader.memberList(); break;
        }
    }
    reader.ok();
    return 0;
}
