// The statistic service over the fake core: the events' numbers, the
// properties text (key order, no spaces, every value escaped) and the
// silently dropped events.

#include "services/statisticservice.h"

#include "models/messageentrytypes.h"
#include "services/coreservice.h"
#include "support/desktop/fakecore.h"
#include "support/desktop/fakemessagerepository.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Keeps the type as a plain number, because the tests check the numeric values that are sent and
// not the names of the enum.
struct RecordedAnalyticsEvent
{
    int type;
    QString properties;
};

class StatisticServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Records under the mutex, so a call from another thread is fine too. The tests read the
        // list right after a click without waiting, so they rely on the event having arrived when
        // the service returns.
        core_->serviceInfo()->onAddAnalyticsEvent = [this](CoreApi::AnalyticsEventType type, const QString& properties) {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back({int(type), properties});
        };
        QSignalSpy started(coreService_.get(), &CoreService::coreStarted);
        coreService_->start();
        // Events are dropped without a running core, so each test begins only once the start has
        // been reported.
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() == 1; }, 10000));
    }

    // Returns a copy taken under the lock, which lets a test inspect the events without holding
    // it.
    std::vector<RecordedAnalyticsEvent> events()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

    std::shared_ptr<FakeCore> core_ = std::make_shared<FakeCore>();
    std::shared_ptr<CoreService> coreService_ = std::make_shared<CoreService>(core_);
    StatisticService service_{coreService_};
    std::mutex mutex_;
    std::vector<RecordedAnalyticsEvent> events_;
};

}  // namespace

TEST_F(StatisticServiceTest, AClickWithoutChannelSendsEvent14WithTheTitleOnly)
{
    // An empty channel leaves the "Channel Name" key out altogether instead of sending it with an
    // empty value.
    service_.infoBubbleClicked(QStringLiteral("Sale"), QString());
    const auto sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, 14);
    EXPECT_EQ(sent[0].properties, QStringLiteral("{\"Infobubble Title\":\"Sale\"}"));
}

TEST_F(StatisticServiceTest, ACommentsClickInAChannelSendsEvent15TitleFirstChannelSecond)
{
    service_.infoBubbleCommentsClicked(QStringLiteral("Sale"), QStringLiteral("News"));
    // The same arguments through the other method: only the type changes, from 15 to 14, while the
    // properties stay identical.
    service_.infoBubbleClicked(QStringLiteral("Sale"), QStringLiteral("News"));
    const auto sent = events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, 15);
    EXPECT_EQ(sent[0].properties, QStringLiteral("{\"Infobubble Title\":\"Sale\",\"Channel Name\":\"News\"}"));
    EXPECT_EQ(sent[1].type, 14);
    EXPECT_EQ(sent[1].properties, sent[0].properties);
}

TEST(StatisticServiceProperties, TitlesAndChannelsParseBackToExactlyTheGivenTexts)
{
    // Besides quotes, backslashes and control characters, the "%1" and "%2" texts would be
    // replaced if the values were filled in by chained QString::arg calls. The "Injected" channel
    // would add a third key if its quotes were not escaped.
    const QString cases[][2] = {
        {QStringLiteral("say \"hi\""), QStringLiteral("back\\slash")},
        {QStringLiteral("line\nbreak\ttab\x01"), QStringLiteral("\x1f")},
        {QStringLiteral("%2"), QStringLiteral("%1")},
        {QStringLiteral("%1 and %2"), QStringLiteral("News\",\"Injected\":\"x")},
        {QStringLiteral("Приветствие ✓"), QStringLiteral("\u2028")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0].toStdString());
        const QString text = StatisticService::eventProperties(c[0], c[1]);
        EXPECT_FALSE(text.contains(QLatin1Char('\n')));
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
        const QJsonObject object = document.object();
        // Exactly two keys, so a value that broke out of its string is noticed even when the text
        // still parses.
        EXPECT_EQ(object.size(), 2);
        EXPECT_EQ(object.value(QStringLiteral("Infobubble Title")).toString(), c[0]);
        EXPECT_EQ(object.value(QStringLiteral("Channel Name")).toString(), c[1]);
    }
    EXPECT_EQ(StatisticService::eventProperties(QStringLiteral("a\"b"), QString()),
              QStringLiteral("{\"Infobubble Title\":\"a\\\"b\"}"));
    // A control character without a short escape is written as six characters, a backslash and
    // u0001.
    EXPECT_EQ(StatisticService::eventProperties(QStringLiteral("\x01"), QString()),
              QStringLiteral("{\"Infobubble Title\":\"\\u0001\"}"));
}

TEST_F(StatisticServiceTest, ByMessageIdOnlyACachedMessageSendsItsTitle)
{
    ScopedFakeMessageRepository repository;
    auto entry = QSharedPointer<TextWithPreviewMessageEntry>::create(7);
    CoreApi::MessagePreviewInfoResult preview;
    preview.value.title = QStringLiteral("Sale");
    preview.value.normalizedUrl = QStringLiteral("https://example.org/");
    entry->setPreviewData(preview);
    // Put straight into the cache, so the title is available without a load.
    repository->cache.insert(7, entry);

    // Id 8 is not in the cache, so the click is dropped and not sent with an empty title.
    service_.infoBubbleCommentsClickedByMessageId(8);
    EXPECT_TRUE(events().empty());

    service_.infoBubbleCommentsClickedByMessageId(7);
    const auto sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, 15);
    EXPECT_EQ(sent[0].properties, QStringLiteral("{\"Infobubble Title\":\"Sale\"}"));
    // Covers both clicks: neither the missing message nor the cached one may cause a load just for
    // statistics.
    EXPECT_TRUE(repository->loads.isEmpty());
}

TEST_F(StatisticServiceTest, WithoutManagerOrRepositoryNothingIsSent)
{
    // This test sets up no message repository, so the id cannot be turned into a title even though
    // the core is running.
    service_.infoBubbleCommentsClickedByMessageId(7);
    // Built without a core service, so it has no manager to send to and must simply do nothing.
    StatisticService detached;
    detached.infoBubbleClicked(QStringLiteral("Sale"));
    // After the stop the service still holds its core service, but events must be dropped quietly,
    // with or without a channel.
    coreService_->stop(CoreApi::OpResultDelegate());
    service_.infoBubbleClicked(QStringLiteral("Sale"));
    service_.infoBubbleCommentsClicked(QStringLiteral("Sale"), QStringLiteral("News"));
    EXPECT_TRUE(events().empty());
}
