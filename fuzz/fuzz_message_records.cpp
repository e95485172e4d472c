// The stored and received forms of the message records: queued uploads and
// downloads as the cache of requests keeps them, link previews, file lists,
// devices information with its public header, service attributes and the
// counted lists. The first byte picks the form.
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"

#include "core/api/messages/records/certificatesinfo.h"
#include "core/api/messages/records/downloadedmessage.h"
#include "core/api/messages/records/messagepreviewinfo.h"
#include "core/api/messages/records/messagerecordutils.h"
#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/api/messages/records/recordstreams.h"

#include <QDataStream>

using namespace CoreApi::ApiV2;

namespace {

template <typename Read>
void readMessageRecordStream(const QByteArray& bytes, Read read)
{
    QDataStream stream(bytes);
    stream.setVersion(kRecordStreamVersion);
    read(stream);
}

}  // namespace

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const int reader = input.takeByte() % 9;
    const QByteArray bytes = input.rest();
    switch (reader) {
    case 0: readPendingUpload(1, bytes); break;
    case 1: readDownloadEntry(1, bytes); break;
    case 2:
        readMessageRecordStream(bytes, [](QDataStream& s) {
            CoreApi::MessagePreviewInfo preview;
            readPreviewData(s, preview);
        });
        break;
    case 3: readMessageRecordStream(bytes, [](QDataStream& s) { readFileDataList(s); }); break;
    case 4:
        readMessageRecordStream(bytes, [](QDataStream& s) {
            CertificatesInfo info;
            readDevicesInfo(s, info);
            info.isValid();
        });
        break;
    case 5:
        readMessageRecordStream(bytes, [](QDataStream& s) {
            DownloadedMessage message;
            readServiceAttributes(s, message);
        });
        break;
    case 6:
        readMessageRecordStream(bytes, [](QDataStream& s) {
            QByteArrayList list;
            readByteArrayList(s, list);
        });
        break;
    case 7:
        readMessageRecordStream(bytes, [](QDataStream& s) {
            QList<qint64> list;
            readInt64List(s, list);
        });
        break;
    default:
        readMessageRecordStream(bytes, [](QDataStream& s) {
            DevicesByLogin list;
            readDevicesByLogin(s, list);
        });
        break;
    }
    return 0;
}
