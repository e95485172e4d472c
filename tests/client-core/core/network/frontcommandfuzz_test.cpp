#include "frontconnectionfixture.h"
#include "frontcallsignals.h"
#include "frontcontactsignals.h"

#include "core/network/frontcommandtable.h"
#include "peers/frontloginresponder.h"
#include "peers/frontpeerpacket.h"
#include "peers/frontsamplebody.h"
#include "support/arrivingbytes.h"
#include "support/frontpartedreaders.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSet>
#include <QtEndian>

#include <atomic>
#include <cstddef>
#include <limits>

// The largest single allocation made on the test's thread while watching.
// Sanitizer builds keep their own allocator.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define FRONT_FUZZ_WATCHES_ALLOCATIONS 1
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_realloc(void* pointer, size_t size);
namespace {
thread_local bool frontFuzzWatching = false;
thread_local size_t frontFuzzLargest = 0;
}  // namespace
extern "C" void* malloc(size_t size)
{
    if (frontFuzzWatching && size > frontFuzzLargest)
        frontFuzzLargest = size;
    return __libc_malloc(size);
}
extern "C" void* realloc(void* pointer, size_t size)
{
    if (frontFuzzWatching && size > frontFuzzLargest)
        frontFuzzLargest = size;
    return __libc_realloc(pointer, size);
}
#endif

namespace {

constexpr quint64 kFuzzOpaque = FrontSampleBody::kOpaque;


class FrontCommandFuzzTest : public FrontConnectionFixture
{
protected:
    void SetUp() override
    {
        connection_ = std::make_shared<FrontTestableConnection>(nullptr, nullptr, nullptr);
        FrontendTimings timings;
        timings.deviceDeletedStopMs = 3600 * 1000;
        connection_->setTimings(timings);
        recordSignals(connection_.get());
        recordFrontContactSignals(connection_.get(), &receiver_, [this](const QString& what) { note(what); });
        recordFrontCallSignals(connection_.get(), &receiver_, [this](const QString& what) { note(what); });
        QLoggingCategory::setFilterRules(QStringLiteral("c.front.nt.warning=false\nc.front.nt.debug=false"));
    }
    void TearDown() override
    {
        QLoggingCategory::setFilterRules(QString());
        // The last sample's request may still be pending: its timer goes with it.
        connection_->removeWatchDog(kFuzzOpaque);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        connection_.reset();
        FrontConnectionFixture::TearDown();
    }

    // Signals and result handlers run by one packet. An answer in parts is
    // read by the reader its request registers.
    int dispatch(quint16 command, const QByteArray& body)
    {
        connection_->removeWatchDog(kFuzzOpaque);
        quint64 opaque = kFuzzOpaque;
        int handled = 0;
        const WatchDog::ResultHandler reader = frontPartedReader(connection_.get(), command);
        connection_->addWatchDog(
            opaque, [](bool, quint64) {},
            [&handled, reader](quint64 answered, const QByteArray& joined) {
                ++handled;
                if (reader)
                    reader(answered, joined);
            },
            QStringLiteral("fuzz"), 60000);
        // Timers released by the table wait for the event loop: free them
        // before watching.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Only a call for every type and receiver drops the delivered events
        // from the thread's list, which would otherwise grow with each packet.
        QCoreApplication::sendPostedEvents();
        // The recorder's own list must not grow into the watched figure.
        clearEvents();
        const int before = eventCount();
        ArrivingBytes bytes;
        bytes.arrive(FrontPeerPacket::frame(command, body));
#ifdef FRONT_FUZZ_WATCHES_ALLOCATIONS
        frontFuzzLargest = 0;
        frontFuzzWatching = true;
#endif
        connection_->readPackets(bytes.device());
#ifdef FRONT_FUZZ_WATCHES_ALLOCATIONS
        frontFuzzWatching = false;
#endif
        return eventCount() - before + handled;
    }
};

}  // namespace

// Every code the table knows has a sample here: a family that enters codes
// adds their samples.
TEST_F(FrontCommandFuzzTest, EveryCommandOfTheTableHasASample)
{
    QSet<quint16> sampled;
    for (const FrontSampleBody& sample : FrontSampleBody::everyCommand())
        sampled.insert(sample.command);
    const FrontCommandTable table;
    for (quint16 command : table.commands())
        EXPECT_TRUE(sampled.contains(command)) << std::hex << command;
}

// Mutated valid packets of every command: nothing crashes, nothing allocates
// beyond the body, and a body cut short or, for a fixed form, made longer
// emits nothing.
TEST_F(FrontCommandFuzzTest, MutatedPacketsOfEveryCommand)
{
    const QList<FrontSampleBody> samples = FrontSampleBody::everyCommand();
    for (const FrontSampleBody& sample : samples) {
        // The keep-alive is skipped, a nonce asks for nothing without a
        // login prepared, and a new chat link is only logged.
        if (sample.command == 0x0816 || sample.command == 0x0814 || sample.command == 0x0B54)
            continue;
        EXPECT_GT(dispatch(sample.command, sample.body), 0) << std::hex << sample.command;
    }
    for (quint32 seed : {1u, 2u, 3u, 4u}) {
        QRandomGenerator random(seed);
        for (const FrontSampleBody& sample : samples) {
            for (int round = 0; round < 150; ++round) {
                QByteArray body = sample.body;
                const int kind = random.bounded(4);
                bool mustBeSilent = false;
                if (kind == 0 && !body.isEmpty()) {
                    body.truncate(random.bounded(body.size()));
                    mustBeSilent = sample.command != 0x0816;
                } else if (kind == 1) {
                    for (int i = random.bounded(1, 17); i > 0; --i)
                        body.append(char(random.bounded(256)));
                    mustBeSilent = !sample.openEnded;
                } else if (kind == 2 && !body.isEmpty()) {
                    for (int i = random.bounded(1, 5); i > 0; --i)
                        body[random.bounded(body.size())] = char(random.bounded(256));
                } else if (body.size() >= 4) {
                    // A length or count field claiming more than there is.
                    const int at = random.bounded(body.size() - 3);
                    const quint32 claims[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x00100000u, random.generate()};
                    qToBigEndian<quint32>(claims[random.bounded(4)], body.data() + at);
                }
                const int emitted = dispatch(sample.command, body);
#ifdef FRONT_FUZZ_WATCHES_ALLOCATIONS
                EXPECT_LT(frontFuzzLargest, size_t(64 * 1024)) << std::hex << sample.command << " seed " << seed;
#endif
                if (mustBeSilent) {
                    EXPECT_EQ(emitted, 0) << std::hex << sample.command << " " << body.toHex().constData();
                }
            }
        }
    }
}

// Found by the front stream's fuzz target: the time delta of a server time
// near the 64-bit limit overflowed.
TEST_F(FrontCommandFuzzTest, AServerTimeFarOutOfRangeGivesNoTimeDelta)
{
    FrontLoginResponder::Answer answer;
    answer.serverTimeMs = std::numeric_limits<qint64>::min();
    EXPECT_GT(dispatch(0x8801, FrontLoginResponder::loginResultBody(FrontLoginResponder::LoginOpaque, answer)), 0);
    EXPECT_EQ(connection_->serverTimeDelta(), 0);
}
