// The front server's byte stream: the packet reader cuts it into packets and
// the command table hands each to its handler, which reads the body and the
// records in it. A request with the sample id is pending, so results reach
// their readers.
#include "support/fuzzapplication.h"

#include "core/network/frontendconnection.h"

#include <QBuffer>
#include <QCoreApplication>

#include <memory>

namespace {

constexpr quint64 kFuzzFrontOpaque = 0x8000000000000042ull;

class FuzzFrontConnection : public FrontendConnection
{
public:
    FuzzFrontConnection()
        : FrontendConnection(nullptr, nullptr, nullptr)
    {
    }
    using FrontendConnection::readPackets;
};

}  // namespace

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        // A fresh connection per input: partial packets and joined results
        // of one input never leak into the next.
        FuzzFrontConnection connection;
        quint64 opaque = kFuzzFrontOpaque;
        connection.addWatchDog(
            opaque, [](bool, quint64) {}, [](quint64, const QByteArray&) {}, QStringLiteral("fuzz"), 60000);
        QBuffer device;
        device.setData(reinterpret_cast<const char*>(data), int(size));
        device.open(QIODevice::ReadOnly);
        connection.readPackets(&device);
    }
    // Timers the handlers released.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
