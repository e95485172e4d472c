// The stream forms of the front records and the cached download record; the
// first byte picks the record.
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"

#include "core/network/cachedrequestrecord.h"
#include "core/network/chatfirstmessagesinfo.h"
#include "core/network/contactlistrecord.h"
#include "core/network/deletedmessage.h"
#include "core/network/deviceinfo.h"
#include "core/network/frontbodyreader.h"
#include "core/network/frontmessagenotificationhandler.h"
#include "core/network/messagingerrorinfo.h"
#include "core/network/modifiedchatsinfov6item.h"
#include "core/network/readpointerdata.h"

#include <QDataStream>

namespace {

template <typename Record>
void readFrontStreamRecord(const QByteArray& bytes)
{
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_5_4);
    stream.setByteOrder(QDataStream::BigEndian);
    Record record;
    // A list of records follows another as the callers read them.
    while (stream.status() == QDataStream::Ok && !stream.atEnd())
        stream >> record;
}

}  // namespace

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const int reader = input.takeByte() % 9;
    const QByteArray bytes = input.rest();
    switch (reader) {
    case 0: readFrontStreamRecord<ChatFirstMessagesInfo>(bytes); break;
    case 1: readFrontStreamRecord<DeletedMessage>(bytes); break;
    case 2: readFrontStreamRecord<ContactListRecord>(bytes); break;
    case 3: readFrontStreamRecord<DeviceInfo>(bytes); break;
    case 4: readFrontStreamRecord<ReadPointerData>(bytes); break;
    case 5: readFrontStreamRecord<ModifiedChatsInfoV6Item>(bytes); break;
    case 6: readFrontStreamRecord<MessagingErrorInfo>(bytes); break;
    case 7: {
        FrontBodyReader body(bytes);
        qint64 chatId = 0;
        GetChatMessagesRawResult::MessageData message;
        FrontMessageNotificationHandler::readPayload(body, &chatId, &message);
        break;
    }
    default: readCachedRequestRecord(1, bytes); break;
    }
    return 0;
}
