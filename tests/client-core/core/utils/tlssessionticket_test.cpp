#include "core/utils/tlssessionticket.h"
#include "support/secretpattern.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using CoreApi::TlsSessionTicket;

TEST(TlsSessionTicketTest, UsableOnlyStrictlyBeforeAValidExpiry)
{
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00.000Z"), Qt::ISODateWithMs);
    ASSERT_TRUE(now.isValid());
    const struct { const char* name; QDateTime expiry; bool usable; } rows[] = {
        {"expiry equals now", now, false},
        {"one millisecond later", now.addMSecs(1), true},
        {"already expired", now.addSecs(-1), false},
        {"no valid expiry", QDateTime(), false},
    };
    for (const auto& row : rows) {
        TlsSessionTicket ticket;
        ticket.set(QByteArrayLiteral("ticket"), row.expiry);
        EXPECT_EQ(ticket.usableTicket(now), row.usable ? QByteArrayLiteral("ticket") : QByteArray()) << row.name;
    }
}

// A ticket carries the session's resumption secret: one replaced (a new
// ticket, or the empty one of a sign-out) is overwritten where the holder
// was its last.
TEST(TlsSessionTicketTest, AReplacedTicketIsOverwritten)
{
    const SecretPattern first(61);
    const SecretPattern next(62);
    TlsSessionTicket ticket;
    ticket.set(first.make(), QDateTime::currentDateTimeUtc().addSecs(60));
    ASSERT_TRUE(first.inProcessMemory());
    ticket.set(next.make(), QDateTime::currentDateTimeUtc().addSecs(60));
    EXPECT_TRUE(next.matches(ticket.ticket()));
    EXPECT_FALSE(first.inProcessMemory());
    ticket.set(QByteArray(), QDateTime());
    EXPECT_FALSE(next.inProcessMemory());
}

TEST(TlsSessionTicketTest, ProcessWideTicketsAreSeparate)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    CoreApi::frontendSessionTicket().set(QByteArrayLiteral("front"), now.addSecs(60));
    EXPECT_EQ(CoreApi::frontendSessionTicket().usableTicket(now), QByteArrayLiteral("front"));
    EXPECT_TRUE(CoreApi::messageServiceSessionTicket().usableTicket(now).isEmpty());
    CoreApi::frontendSessionTicket().set({}, {});
}

TEST(TlsSessionTicketTest, ParallelSetAndGetNeverTearThePair)
{
    // One pair is usable, the other expired: a reader that ever sees the
    // expired pair's ticket as usable has read a torn pair.
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00Z"), Qt::ISODate);
    const QByteArray good = QByteArrayLiteral("good-ticket");
    const QByteArray stale = QByteArrayLiteral("stale-ticket");
    TlsSessionTicket ticket;
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            if (i % 2)
                ticket.set(good, now.addSecs(3600));
            else
                ticket.set(stale, now.addSecs(-3600));
        }
        stop = true;
    });
    std::thread reader([&] {
        while (!stop.load()) {
            const QByteArray usable = ticket.usableTicket(now);
            if (!usable.isEmpty() && usable != good)
                ++torn;
        }
    });
    writer.join();
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}
