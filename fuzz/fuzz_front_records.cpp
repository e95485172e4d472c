// The stream forms of the front records and the cached download record; the
// first byte picks the record.
#include "support/fuzzapplication.h"
#include "support/fuzzselectedreader.h"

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

// Reads records of one type back to back until the bytes run out or the stream reports an error,
// and drops the values. The record's operator>> must consume bytes or set a failing status, or the
// loop never ends.
template <typename Record>
void readFrontStreamRecord(const QByteArray& bytes)
{
    QDataStream stream(bytes);
    // Fixes the layout of Qt's own types, which otherwise follows the Qt release in use.
    stream.setVersion(QDataStream::Qt_5_4);
    stream.setByteOrder(QDataStream::BigEndian);
    // Reused for each round, so a read starts with the fields the previous one left.
    Record record;
    // A list of records follows another as the callers read them.
    while (stream.status() == QDataStream::Ok && !stream.atEnd())
        stream >> record;
}

}  // namespace

ZORVEK_FUZZ_APPLICATION()

const FuzzReader kFrontRecordReaders[] = {
    readFrontStreamRecord<ChatFirstMessagesInfo>,
    readFrontStreamRecord<DeletedMessage>,
    readFrontStreamRecord<ContactListRecord>,
    readFrontStreamRecord<DeviceInfo>,
    readFrontStreamRecord<ReadPointerData>,
    readFrontStreamRecord<ModifiedChatsInfoV6Item>,
    readFrontStreamRecord<MessagingErrorInfo>,
    [](const QByteArray& bytes) {
        // Read once through a FrontBodyReader, not operator>>, so the template does not fit.
        FrontBodyReader body(bytes);
        qint64 chatId = 0;
        GetChatMessagesRawResult::MessageData message;
        FrontMessageNotificationHandler::readPayload(body, &chatId, &message);
    },
    [](const QByteArray& bytes) { readCachedRequestRecord(1, bytes); },
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An entry's place in the table selects it, so reordering changes which reader a saved input
    // reaches.
    runSelectedFuzzReader(data, size, kFrontRecordReaders);
    return 0;
}
