// The stored and received forms of the message records: queued uploads and
// downloads as the cache of requests keeps them, link previews, file lists,
// devices information with its public header, service attributes and the
// counted lists. The first byte picks the form.
#include "support/fuzzapplication.h"
#include "support/fuzzselectedreader.h"

#include "core/api/messages/records/certificatesinfo.h"
#include "core/api/messages/records/downloadedmessage.h"
#include "core/api/messages/records/messagepreviewinfo.h"
#include "core/api/messages/records/messagerecordutils.h"
#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/api/messages/records/recordstreams.h"

#include <QDataStream>

using namespace CoreApi::ApiV2;

namespace {

// Runs one reader over a stream opened on the input. The stream lives only for the call, and
// neither its status nor a result of the reader is looked at, so a read that fails midway simply
// ends the run. The first two entries of the table take the raw bytes and bypass this.
template <typename Read>
void readMessageRecordStream(const QByteArray& bytes, Read read)
{
    QDataStream stream(bytes);
    // Set before the first read, because the version decides how QDataStream lays out Qt types;
    // without it the default of the linked Qt would apply.
    stream.setVersion(kRecordStreamVersion);
    read(stream);
}

}  // namespace

ZORVEK_FUZZ_APPLICATION()

const FuzzReader kMessageRecordReaders[] = {
    [](const QByteArray& bytes) { readPendingUpload(1, bytes); },
    [](const QByteArray& bytes) { readDownloadEntry(1, bytes); },
    [](const QByteArray& bytes) {
        readMessageRecordStream(bytes, [](QDataStream& s) {
            // Made anew for each input, so nothing read earlier carries over.
            CoreApi::MessagePreviewInfo preview;
            readPreviewData(s, preview);
        });
    },
    [](const QByteArray& bytes) { readMessageRecordStream(bytes, [](QDataStream& s) { readFileDataList(s); }); },
    [](const QByteArray& bytes) {
        readMessageRecordStream(bytes, [](QDataStream& s) {
            CertificatesInfo info;
            readDevicesInfo(s, info);
            // Called whether or not the read succeeded, so it must also cope with a partly filled
            // record; its answer is dropped.
            info.isValid();
        });
    },
    [](const QByteArray& bytes) {
        readMessageRecordStream(bytes, [](QDataStream& s) {
            DownloadedMessage message;
            readServiceAttributes(s, message);
        });
    },
    [](const QByteArray& bytes) {
        readMessageRecordStream(bytes, [](QDataStream& s) {
            QByteArrayList list;
            readByteArrayList(s, list);
        });
    },
    [](const QByteArray& bytes) {
        readMessageRecordStream(bytes, [](QDataStream& s) {
            QList<qint64> list;
            readInt64List(s, list);
        });
    },
    [](const QByteArray& bytes) {
        readMessageRecordStream(bytes, [](QDataStream& s) {
            DevicesByLogin list;
            readDevicesByLogin(s, list);
        });
    },
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The entry's place in the table matters: reordering the readers sends a saved input to a
    // different one.
    runSelectedFuzzReader(data, size, kMessageRecordReaders);
    // Zero for refused input too, since libFuzzer gives other return values a meaning of their
    // own.
    return 0;
}
