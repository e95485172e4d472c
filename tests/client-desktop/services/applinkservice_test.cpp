// The app link service: routing of the application's own links, local files
// by their origin, web links through the core's classification, the outside
// opener's allow-list, and the pending chat or message link.

#include "services/applinkservice.h"

#include "appinfo.h"
#include "repositories/chatrepository.h"
#include "repositories/contactrepository.h"
#include "serviceregistry.h"

#include "support/desktop/fakemessagerepository.h"
#include "support/desktop/recordingurlopener.h"
#include "support/desktop/repositorytestcore.h"
#include "support/logcapture.h"

#include <QSignalSpy>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {


// Keeps the message requests so that the test answers them.
class LinkTestMessageRepository : public FakeEntryRepository
{
public:
    // A request is only stored, so it stays open until the test calls requests.at(n).second(id,
    // entry). The test can therefore answer in any order, late, or with a null entry.
    void requestMessage(qint64 messageId, MessageDelegate delegate) override
    {
        requests.append({messageId, delegate});
    }
    // In the order asked: first is the message id, second the delegate to answer. Answered
    // requests stay in the list, so its size counts what was asked since the last clear.
    QList<QPair<qint64, MessageDelegate>> requests;
};

// The service's debug lines, off by default.
void linkTestDebug(bool on) { const_cast<QLoggingCategory&>(lcAppLinkService()).setEnabled(QtDebugMsg, on); }

bool linkTestOpenable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    // A mail address has no host part in the URL, so the host check above must not be applied to
    // it.
    return scheme == QLatin1String("mailto");
}

// A message of chat 5 unless another is named.
QSharedPointer<MessageEntry> linkTestEntry(qint64 id, MessageEntry::Type type, qint64 chatId = 5)
{
    // The chat is carried in the ghost data, and it is given the Ok code along with its value. The
    // tests that need a message lying elsewhere pass 6 as chatId and open a link that names chat
    // 5.
    MessageEntry::GhostDataType ghost = MessageEntry::GhostDataType::absent(id);
    ghost.chatId.code = CoreApi::APIResult::Ok;
    ghost.chatId.value = chatId;
    auto entry = QSharedPointer<MessageEntry>(new MessageEntry(id, type));
    entry->setGhostData(ghost);
    return entry;
}

// Runs the service against real chat and contact repositories over a test core, with only the
// message repository and the URL opener faked. The service meets the repositories through the
// ServiceRegistry, which is why a test can take one out and watch links fail.
class AppLinkServiceTest : public ::testing::Test
{
protected:
    // The core has to be started first, because the service and both repositories are built on
    // test_.service.
    void SetUp() override
    {
        ASSERT_TRUE(test_.start());
        // The opener writes into opened_ through a pointer, so opened_ has to outlive links_.
        links_ = std::make_unique<AppLinkService>(std::make_unique<RecordingUrlOpener>(&opened_));
        links_->setCoreService(test_.service);
        auto* chats = new ChatRepository(test_.service);
        // The repository gets a plain pointer to the service; TearDown takes it out of the
        // registry while links_ still exists.
        chats->setAppLinkService(links_.get());
        ServiceRegistry::instance().add<ChatRepository>(chats);
        ServiceRegistry::instance().add<ContactRepository>(new ContactRepository(test_.service));
        // The fixture keeps a plain pointer to fill the cache and read the requests. It never
        // deletes the object itself.
        messages_ = new LinkTestMessageRepository;
        ServiceRegistry::instance().add<IMessageRepository>(messages_);
    }
    // The registry and the logging category are shared by the whole process, so what SetUp or a
    // test changed there is undone for the next test. Tests that removed a repository themselves
    // come through here too, so removing an absent one has to be harmless.
    void TearDown() override
    {
        ServiceRegistry::instance().remove<IMessageRepository>();
        ServiceRegistry::instance().remove<ChatRepository>();
        ServiceRegistry::instance().remove<ContactRepository>();
        linkTestDebug(false);
    }

    // Tests set the core's answers through the on... hooks of this fake and read back which calls
    // reached it.
    FakeChatsManager& chats() { return *test_.core->chats(); }
    // Builds what the core reports about a web link: url is the link as it was asked about, target
    // the link it stands for. The kind goes to type and the subKind to linkKind.
    CoreApi::ProcessUrlInfo info(int kind, int subKind, const QString& url, const QString& target = {})
    {
        CoreApi::ProcessUrlInfo processed;
        processed.url = url;
        processed.resultUrl = target;
        processed.type = kind;
        processed.linkKind = subKind;
        return processed;
    }

    // Opens a chat or message link and waits for its one answer: pending
    // when it opens, else failed with the link.
    void expectLinkAnswer(const char* link, bool opens)
    {
        SCOPED_TRACE(link);
        // Both spies must exist before openLink, since a link whose chat is already known can be
        // answered inside that call.
        QSignalSpy pending(links_.get(), &AppLinkService::pendingAppUrlChanged);
        QSignalSpy failed(links_.get(), &AppLinkService::openLinkFailed);
        links_->openLink(QString::fromLatin1(link));
        // The condition is exactly one answer over both signals, so a link that both opens and
        // fails does not pass.
        ASSERT_TRUE(waitUntil([&] { return pending.count() + failed.count() == 1; }));
        // Runs whatever is still queued, so that a second, late answer would show in the counts
        // below.
        test_.drain();
        EXPECT_EQ(pending.count(), opens ? 1 : 0);
        // An ASSERT, because reading at(0) of an empty spy below would crash the test.
        ASSERT_EQ(failed.count(), opens ? 0 : 1);
        if (!opens)
            EXPECT_EQ(failed.at(0).at(0).toUrl(), QUrl(QString::fromLatin1(link)));
        else
            EXPECT_EQ(links_->pendingAppUrl(), QUrl(QString::fromLatin1(link)));
    }

    // Members are destroyed in reverse order: links_ goes first, then the list its opener writes
    // to, and the core last. Keep this order when adding members.
    RepositoryTestCore test_;
    QList<QUrl> opened_;
    std::unique_ptr<AppLinkService> links_;
    LinkTestMessageRepository* messages_ = nullptr;
};

TEST_F(AppLinkServiceTest, TheInvokablesBuildAndReadTheApplicationsLinks)
{
    EXPECT_EQ(AppLinkService::makeMessageUrl(5, 7), QStringLiteral("app://message/5/7"));
    EXPECT_EQ(AppLinkService::messageIdFromUrl(QUrl(AppLinkService::makeMessageUrl(5, 7))).value, 7);
    EXPECT_EQ(AppLinkService::chatIdFromUrl(QUrl(AppLinkService::makeMessageUrl(5, 7))).value, 5);
    // A negative chat id keeps its sign in the link.
    EXPECT_EQ(AppLinkService::makeChatUrl(-3), QStringLiteral("app://chat/-3"));
    EXPECT_EQ(AppLinkService::makeContactUrl(9), QStringLiteral("app://contact-details/9"));
    EXPECT_EQ(links_->policyLink(), QStringLiteral("app://show-policy"));
    EXPECT_EQ(links_->supportChatLink(), QStringLiteral("app://support-chat"));
    EXPECT_EQ(links_->messageIdQueryName(), QStringLiteral("kvezd_msg_id"));
    EXPECT_EQ(links_->downloadLink(), AppInfo::downloadUrl());
    EXPECT_EQ(links_->supportEmail(), AppInfo::supportEmail());

    // The capture has to be in place before the call it observes. The call returns an empty URL
    // and logs one critical line, which is compared as a whole.
    LogCapture critical("app.linkService", QtCriticalMsg);
    EXPECT_TRUE(links_->externalAuthUrl().isEmpty());
    EXPECT_EQ(critical.lines(), QStringList{QStringLiteral("externalAuthUrl Invalid method call")});
}

TEST_F(AppLinkServiceTest, ApplicationLinksRaiseTheirSignals)
{
    struct Case
    {
        const char* link;
        // The SIGNAL() text lets signals sit in a table. The name is looked up only at run time; a
        // wrong one leaves the spy invalid with a count of 0, and the row fails.
        const char* signal;
    };
    const Case cases[] = {
        {"app://about-container", SIGNAL(showInfoAboutContainer())},
        {"app://support-chat", SIGNAL(openSupportChat())},
        {"app://resend-captcha", SIGNAL(resendCaptcha())},
        {"app://resend-email", SIGNAL(resendEmailCode())},
        {"app://resend-phone-code", SIGNAL(resendPhoneCode())},
    };
    for (const Case& c : cases) {
        QSignalSpy spy(links_.get(), c.signal);
        links_->openLink(QString::fromLatin1(c.link));
        // Counted without running the event loop, so these signals have to be raised within
        // openLink itself.
        EXPECT_EQ(spy.count(), 1) << c.link;
    }

    LogCapture warnings("app.linkService", QtWarningMsg);
    links_->openLink(QStringLiteral("app://unknown/1"));
    links_->openLink(QStringLiteral("app://invalid"));
    // One warning for each of the two unknown links. Only the start of the line is compared, as
    // the rest varies with the link.
    ASSERT_EQ(warnings.lines().size(), 2);
    for (const QString& line : warnings.lines())
        EXPECT_TRUE(line.startsWith(QStringLiteral("openLink(): Unknown path:"))) << line.toStdString();

    links_->openLink(QStringLiteral("app://show-policy"));
    // The expectation follows whatever address AppInfo gives: an openable one must be opened once,
    // any other must open nothing.
    const QUrl policy(AppInfo::privacyPolicyUrl(), QUrl::TolerantMode);
    EXPECT_EQ(opened_, linkTestOpenable(policy) ? QList<QUrl>{policy} : QList<QUrl>{});
    test_.drain();
    // Checked after draining, so that a call made late would count too. None of the application's
    // links above needs the core's chat manager.
    EXPECT_TRUE(chats().calls().isEmpty());
}

TEST_F(AppLinkServiceTest, ProductLinksAreDroppedAndWebLinksClassifiedByTheCore)
{
    QSignalSpy files(links_.get(), &AppLinkService::pendingFileUrlsChanged);
    // The product's own scheme is dropped from either origin. The proof is the count of one
    // processed URL below, which belongs to the https link.
    links_->openLink(AppInfo::urlScheme() + QStringLiteral("://join/abc"));
    links_->openOutsideLink(AppInfo::urlScheme() + QStringLiteral("://join/abc"));
    links_->openLink(QStringLiteral("https://example.org/page?q=1"));
    // The call reaches the fake core asynchronously: first wait for it, then drain, so that
    // surplus calls are seen as well.
    ASSERT_TRUE(chats().waitForCalls(QStringLiteral("requestProcessUrl")));
    test_.drain();
    const QList<FakeCallLog::Call> processed = chats().calls(QStringLiteral("requestProcessUrl"));
    ASSERT_EQ(processed.size(), 1);
    EXPECT_EQ(processed.first().arguments.at(0).toString(), QStringLiteral("https://example.org/page?q=1"));
    EXPECT_EQ(files.count(), 0);
    // Passing a web link to the core opens nothing yet; opening is decided in onProcessUrlResult
    // when the classification comes back.
    EXPECT_TRUE(opened_.isEmpty());

    // Without the chat repository a web link goes nowhere.
    ServiceRegistry::instance().remove<ChatRepository>();
    links_->openLink(QStringLiteral("https://example.org/other"));
    test_.drain();
    // Still the one call from the first half of the test, so the second web link was not sent.
    EXPECT_EQ(chats().callCount(QStringLiteral("requestProcessUrl")), 1);
}

TEST_F(AppLinkServiceTest, LocalFilesAreTakenOnlyFromOutsideTheProgram)
{
    // The same two strings go through both entry points. openLink ignores them, while
    // openOutsideLink queues them.
    QSignalSpy changed(links_.get(), &AppLinkService::pendingFileUrlsChanged);
    links_->openLink(QStringLiteral("file:///C:/temp/a.txt"));
    links_->openLink(QStringLiteral("docs/a.txt"));
    test_.drain();
    EXPECT_TRUE(links_->pendingFileUrls().isEmpty());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(chats().calls().isEmpty());

    links_->openOutsideLink(QStringLiteral("file:///C:/temp/a.txt"));
    links_->openOutsideLink(QStringLiteral("docs/a.txt"));
    // Files add up in the order they came. The text docs/a.txt has no scheme and is taken as a
    // local path, so it is stored as a file URL.
    EXPECT_EQ(links_->pendingFileUrls(),
              (QList<QUrl>{QUrl(QStringLiteral("file:///C:/temp/a.txt")), QUrl::fromLocalFile("docs/a.txt")}));
    EXPECT_EQ(changed.count(), 2);

    links_->clearPendingFileUrls();
    links_->clearPendingFileUrls();
    EXPECT_TRUE(links_->pendingFileUrls().isEmpty());
    // Two additions and two clears make 4: clearing an already empty list signals as well, so a
    // receiver must not take the signal as proof of a change.
    EXPECT_EQ(changed.count(), 4);
}

// Calls the result handler directly, as if the core had just classified each link, so that kinds
// and results can be combined freely.
TEST_F(AppLinkServiceTest, ProcessedLinksOpenOnlyWebAndMailWithoutTheMessageItem)
{
    // The message about internal links is a debug line, so it can only be captured with debug
    // output on. TearDown turns it off again.
    linkTestDebug(true);
    const QString product = AppInfo::urlScheme();
    struct Case
    {
        int result;
        int kind;
        QString url;
        // The URL expected at the opener; empty means that nothing may be opened.
        QString opened;
    };
    // The message item is removed wherever it occurs: ?x=1&kvezd_msg_id=5&kvezd_msg_id=6 becomes
    // ?x=1, and a query that held nothing else goes together with its question mark. The scheme is
    // checked for results 0 and 1 alike, and kind 5 opens nothing even for a good https link.
    const QList<Case> cases{
        {1, 0, product + "://join/a?kvezd_msg_id=5", ""},
        {1, 0, "https://a.example/x?kvezd_msg_id=5", "https://a.example/x"},
        {0, 0, product + "://join/a", ""},
        {0, 0, "https://a.example/p?x=1&kvezd_msg_id=5&kvezd_msg_id=6", "https://a.example/p?x=1"},
        {0, 1, "http://a.example/p?kvezd_msg_id=5", "http://a.example/p"},
        {0, 1, "mailto:someone@a.example", "mailto:someone@a.example"},
        {0, 0, "javascript:alert(1)", ""},
        {0, 1, "file:///etc/passwd", ""},
        {0, 1, "smb://host/share", ""},
        {0, 0, "custom:payload", ""},
        {0, 1, "https:///no-host", ""},
        {0, 5, "https://a.example/kind5", ""},
    };
    for (const Case& c : cases) {
        // The list grows over the whole test, so it is emptied to compare each row alone.
        opened_.clear();
        LogCapture debug("app.linkService", QtDebugMsg);
        links_->onProcessUrlResult(CoreApi::ProcessUrlResult(c.result), info(c.kind, 0, c.url));
        if (c.opened.isEmpty())
            EXPECT_TRUE(opened_.isEmpty()) << c.url.toStdString();
        else
            EXPECT_EQ(opened_, QList<QUrl>{QUrl(c.opened)}) << c.url.toStdString();
        // Only the product's scheme with kind 0 has its log line checked, and it must be the
        // single debug line of that call.
        if (c.url.startsWith(product) && c.kind == 0) {
            EXPECT_EQ(debug.lines(), QStringList{QStringLiteral("Trying to open internal link in external browser!")});
        }
    }
}

TEST_F(AppLinkServiceTest, AChatJoinLinkIsLookedUpWithTheMessageFromTheQuery)
{
    // Stands for the core's translation of a referrer number into a message link. Only 40 is
    // known, so the expected link can come from nowhere but the query of the first URL.
    chats().onGetReferrerToMessage = [](qlonglong messageId) {
        return messageId == 40 ? CoreApi::StringResult{CoreApi::APIResult::Ok, QStringLiteral("app://message/3/40")}
                               : CoreApi::StringResult{CoreApi::APIResult::InvalidId, QString()};
    };
    const QString joinLink = AppInfo::urlScheme() + QStringLiteral("://join/abc");
    // Three results of kind 2 that differ in their linkKind. Only linkKind 1 leads to a lookup by
    // join link; 2 and 0 do not.
    links_->onProcessUrlResult(CoreApi::ProcessUrlOk,
                               info(2, 1, QStringLiteral("https://j.example/c?kvezd_msg_id=40"), joinLink));
    links_->onProcessUrlResult(CoreApi::ProcessUrlOk, info(2, 2, QStringLiteral("https://j.example/m"), joinLink));
    links_->onProcessUrlResult(CoreApi::ProcessUrlOk, info(2, 0, QStringLiteral("https://j.example/o"), joinLink));
    ASSERT_TRUE(chats().waitForCalls(QStringLiteral("requestGetChatByJoinUrl")));
    test_.drain();
    const QList<FakeCallLog::Call> lookups = chats().calls(QStringLiteral("requestGetChatByJoinUrl"));
    ASSERT_EQ(lookups.size(), 1);
    EXPECT_EQ(lookups.first().arguments.at(0).toString(), joinLink);
    EXPECT_EQ(lookups.first().arguments.at(1).toString(), QStringLiteral("app://message/3/40"));
    EXPECT_FALSE(lookups.first().arguments.at(2).toBool());
    EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(AppLinkServiceTest, AChatOrMessageLinkIsPendingOnceWhatItNamesIsThere)
{
    QSignalSpy pending(links_.get(), &AppLinkService::pendingAppUrlChanged);
    QSignalSpy failed(links_.get(), &AppLinkService::openLinkFailed);

    // Pending once the chat's load has shown that the core knows it.
    links_->openLink(QStringLiteral("app://chat/5"));
    // The first link to a chat waits for its load. Chat 5 is known from here on, which is why the
    // message links below are handled without waiting.
    ASSERT_TRUE(waitUntil([&] { return pending.count() == 1; }));
    EXPECT_EQ(links_->pendingAppUrl(), QUrl(QStringLiteral("app://chat/5")));

    // Zero and non-numeric ids are refused inside openLink, so the count is read at once.
    for (const char* broken : {"app://chat/0", "app://chat/abc", "app://message/0/0", "app://message/x/y"}) {
        failed.clear();
        links_->openLink(QString::fromLatin1(broken));
        EXPECT_EQ(failed.count(), 1) << broken;
    }

    // With its chat loaded and the message cached, the link becomes pending within the call and no
    // request is made.
    messages_->cache.insert(8, linkTestEntry(8, MessageEntry::Text));
    links_->openLink(QStringLiteral("app://message/5/8"));
    EXPECT_EQ(links_->pendingAppUrl(), QUrl(QStringLiteral("app://message/5/8")));

    // Not cached: pending only when the message has come.
    pending.clear();
    failed.clear();
    links_->openLink(QStringLiteral("app://message/5/9"));
    links_->openLink(QStringLiteral("app://message/5/10"));
    links_->openLink(QStringLiteral("app://message/5/11"));
    ASSERT_EQ(messages_->requests.size(), 3);
    EXPECT_EQ(messages_->requests.at(0).first, 9);
    // While requests are open the former pending link stays readable, and nothing is signalled.
    EXPECT_EQ(pending.count(), 0);
    EXPECT_EQ(links_->pendingAppUrl(), QUrl(QStringLiteral("app://message/5/8")));
    // Answered out of order to show that each answer finds its own link. An unsupported message
    // and a null one both fail; only 9, an ordinary image, becomes pending.
    messages_->requests.at(1).second(10, linkTestEntry(10, MessageEntry::Unsupported));
    messages_->requests.at(2).second(11, QSharedPointer<MessageEntry>());
    messages_->requests.at(0).second(9, linkTestEntry(9, MessageEntry::Image));
    ASSERT_TRUE(waitUntil([&] { return pending.count() == 1 && failed.count() == 2; }));
    // The failures come in the order of the answers, 10 before 11.
    EXPECT_EQ(failed.at(0).at(0).toUrl(), QUrl(QStringLiteral("app://message/5/10")));
    EXPECT_EQ(failed.at(1).at(0).toUrl(), QUrl(QStringLiteral("app://message/5/11")));
    EXPECT_EQ(links_->pendingAppUrl(), QUrl(QStringLiteral("app://message/5/9")));

    pending.clear();
    // Acknowledging a link other than the pending one changes nothing, so a late acknowledgement
    // cannot wipe out a newer link.
    links_->acknowledgePendingAppUrl(QUrl(AppLinkService::makeChatUrl(5)));
    // Gives a deferred signal the chance to arrive; without it the count of 0 below would prove
    // little.
    QCoreApplication::processEvents();
    EXPECT_EQ(links_->pendingAppUrl(), QUrl(QStringLiteral("app://message/5/9")));
    EXPECT_EQ(pending.count(), 0);
    // The matching link is cleared at once, but the change signal follows only through the event
    // loop: the count is still 0 here and becomes 1 while waiting.
    links_->acknowledgePendingAppUrl(QUrl(AppLinkService::makeMessageUrl(5, 9)));
    EXPECT_TRUE(links_->pendingAppUrl().isEmpty());
    EXPECT_EQ(pending.count(), 0);
    ASSERT_TRUE(waitUntil([&] { return pending.count() == 1; }));
}

// A link to a chat the core does not know (from a message, a popup or the
// command line) says so instead of opening an empty chat; the message of such
// a link is never asked for.
TEST_F(AppLinkServiceTest, ALinkToAChatTheCoreDoesNotKnowFails)
{
    // Has to be set before the first link is opened, because a chat's answer is remembered and not
    // asked for again.
    chats().onGetChatTypeV2 = [](qlonglong chatId) {
        CoreApi::ChatTypeResultV2 type;
        type.code = chatId == 404 ? CoreApi::APIResult::InvalidId : CoreApi::APIResult::Ok;
        return type;
    };
    messages_->cache.insert(8, linkTestEntry(8, MessageEntry::Text));
    // The order matters: the last row repeats chat 404 to show that a remembered failure answers
    // without a new load.
    const struct {
        const char* link;
        bool opens;
    } cases[] = {
        {"app://chat/404", false},
        {"app://message/404/8", false},
        {"app://chat/5", true},
        {"app://message/5/8", true},
        // Known to be unknown by now: at once.
        {"app://chat/404", false},
    };
    for (const auto& c : cases)
        expectLinkAnswer(c.link, c.opens);
    EXPECT_TRUE(messages_->requests.isEmpty());
    // Five links name only the chats 404 and 5, hence two calls.
    EXPECT_EQ(chats().callCount(QStringLiteral("getChatTypeV2")), 2) << "each chat is asked once";
}

// A message link whose message lies in another chat than the one it names
// (typed, or handed over on a second start's command line) fails: opening
// its chat at it would show the other chat's message there.
TEST_F(AppLinkServiceTest, AMessageLinkNamingAnotherChatThanItsMessagesFails)
{
    // The message is cached as lying in chat 6, so of the three links only the one naming 6 opens.
    // Chat 0 is refused and not read as an unspecified chat.
    messages_->cache.insert(8, linkTestEntry(8, MessageEntry::Text, 6));
    expectLinkAnswer("app://message/5/8", false);
    expectLinkAnswer("app://message/0/8", false);
    expectLinkAnswer("app://message/6/8", true);

    // The same when the message has to be asked for first.
    QSignalSpy pending(links_.get(), &AppLinkService::pendingAppUrlChanged);
    QSignalSpy failed(links_.get(), &AppLinkService::openLinkFailed);
    links_->openLink(QStringLiteral("app://message/5/9"));
    ASSERT_TRUE(waitUntil([&] { return messages_->requests.size() == 1; }));
    // The chat can be compared only when the message arrives, so here the link fails from the
    // delegate and not within openLink.
    messages_->requests.at(0).second(9, linkTestEntry(9, MessageEntry::Text, 6));
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }));
    EXPECT_EQ(failed.at(0).at(0).toUrl(), QUrl(QStringLiteral("app://message/5/9")));
    EXPECT_EQ(pending.count(), 0);
    // A failed link does not disturb the pending one: the link that opened earlier is still there.
    EXPECT_EQ(links_->pendingAppUrl(), QUrl(QStringLiteral("app://message/6/8")));
}

// A contact link (a mention, a shared contact, a link from outside) shows
// the contact once its load has shown that the core knows it; any other
// fails, instead of an empty contact card offering to write or call.
TEST_F(AppLinkServiceTest, AContactLinkShowsOnlyAContactTheCoreKnows)
{
    // The name is filled in for 404 too, so the result code alone tells a known contact from an
    // unknown one.
    test_.core->contacts()->onGetContactDisplayName = [](qlonglong contactId) {
        CoreApi::StringResult name;
        name.code = contactId == 404 ? CoreApi::APIResult::InvalidId : CoreApi::APIResult::Ok;
        name.value = QStringLiteral("Ann");
        return name;
    };
    QSignalSpy shown(links_.get(), &AppLinkService::showContactDetails);
    QSignalSpy failed(links_.get(), &AppLinkService::openLinkFailed);
    const struct {
        const char* link;
        // The contact id expected in the signal, or 0 when the link has to fail.
        qint64 shows;
    } cases[] = {
        {"app://contact-details/9", 9},
        {"app://contact-details/404", 0},
        {"app://contact-details/0", 0},
        {"app://contact-details/abc", 0},
        // Known by now: at once.
        {"app://contact-details/9", 9},
        {"app://contact-details/404", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        shown.clear();
        failed.clear();
        links_->openLink(QString::fromLatin1(c.link));
        // Rows that are answered within openLink and rows that wait for a load pass through the
        // same check. Draining afterwards exposes a second answer.
        ASSERT_TRUE(waitUntil([&] { return shown.count() + failed.count() == 1; }));
        test_.drain();
        ASSERT_EQ(shown.count(), c.shows != 0 ? 1 : 0);
        EXPECT_EQ(failed.count(), c.shows != 0 ? 0 : 1);
        if (c.shows != 0)
            EXPECT_EQ(shown.at(0).at(0).value<Int64>().value, c.shows);
        else
            EXPECT_EQ(failed.at(0).at(0).toUrl(), QUrl(QString::fromLatin1(c.link)));
    }
    // Only 9 and 404 reach the core, each once. The ids 0 and abc are turned down before any load.
    EXPECT_EQ(test_.core->contacts()->callCount(QStringLiteral("getContactDisplayName")), 2)
        << "each contact is asked once";

    // Two links while the contact loads both get its answer.
    shown.clear();
    // Contact 12 has not been loaded before, so the second link joins the load that the first one
    // started.
    links_->openLink(QStringLiteral("app://contact-details/12"));
    links_->openLink(QStringLiteral("app://contact-details/12"));
    ASSERT_TRUE(waitUntil([&] { return shown.count() == 2; }));

    ServiceRegistry::instance().remove<ContactRepository>();
    failed.clear();
    // Contact 9 was shown earlier, yet without the repository the link fails, and does so at once.
    links_->openLink(QStringLiteral("app://contact-details/9"));
    EXPECT_EQ(failed.count(), 1);
}

// Two links to one chat that is still loading both get the load's answer.
TEST_F(AppLinkServiceTest, LinksWaitingForOneChatAllGetItsAnswer)
{
    // Every chat is unknown here, so both links must end in a failure.
    chats().onGetChatTypeV2 = [](qlonglong) {
        CoreApi::ChatTypeResultV2 type;
        type.code = CoreApi::APIResult::InvalidId;
        return type;
    };
    QSignalSpy failed(links_.get(), &AppLinkService::openLinkFailed);
    // A chat link and a message link wait for the same chat. They are answered in the order they
    // were opened, each with its own URL.
    links_->openLink(QStringLiteral("app://chat/77"));
    links_->openLink(QStringLiteral("app://message/77/3"));
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 2; }));
    EXPECT_EQ(failed.at(0).at(0).toUrl(), QUrl(QStringLiteral("app://chat/77")));
    EXPECT_EQ(failed.at(1).at(0).toUrl(), QUrl(QStringLiteral("app://message/77/3")));
    EXPECT_TRUE(links_->pendingAppUrl().isEmpty());
}

// A link waits on a load or a message request that the stopped core never
// answers (the repositories take such loads back when it starts again). Once
// the core is back the link is asked for again and opens; when the core
// could not start, it fails with the link. Either way it gets one answer.
TEST_F(AppLinkServiceTest, ALinkWaitingWhileTheCoreRestartsIsAnsweredOnceItIsBack)
{
    // Names what the link is left waiting for: a chat's load, a contact's load or the answer to a
    // message request.
    enum Wait { ChatLoad, ContactLoad, MessageRequest };
    const struct {
        const char* link;
        Wait wait;
    } cases[] = {
        {"app://chat/5", ChatLoad},
        {"app://message/5/8", ChatLoad},
        {"app://contact-details/9", ContactLoad},
        {"app://message/6/9", MessageRequest},
    };
    // Each of the four links is tried with a core that comes back and one that does not, eight
    // runs in all.
    for (const bool coreStarts : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.link) + (coreStarts ? ", the core starts" : ", the core fails to start"));
            // New repositories for each run: a chat or contact remembered from the run before
            // would answer the link at once, and nothing would be left waiting.
            ServiceRegistry::instance().remove<ChatRepository>();
            ServiceRegistry::instance().remove<ContactRepository>();
            auto* chats = new ChatRepository(test_.service);
            ServiceRegistry::instance().add<ChatRepository>(chats);
            auto* contacts = new ContactRepository(test_.service);
            ServiceRegistry::instance().add<ContactRepository>(contacts);
            messages_->cache.clear();
            messages_->requests.clear();
            // Puts message 8 back into the emptied cache, so the link to it waits for its chat
            // only and makes no message request.
            messages_->cache.insert(8, linkTestEntry(8, MessageEntry::Text));
            // The run before may have left the core set to fail its start, so this is reset before
            // starting it.
            test_.core->setStartFails(false);
            ASSERT_TRUE(test_.start());
            test_.drain();

            // Someone's load the core will not answer, or the message request.
            if (c.wait == ChatLoad)
                chats->getChatById(5)->setLoading();
            else if (c.wait == ContactLoad)
                contacts->getContactById(9)->setLoading();
            else
                chats->getChatById(6)->setLoaded();  // known: its message is asked for
            QSignalSpy pending(links_.get(), &AppLinkService::pendingAppUrlChanged);
            QSignalSpy shown(links_.get(), &AppLinkService::showContactDetails);
            QSignalSpy failed(links_.get(), &AppLinkService::openLinkFailed);
            // The chat or contact is already marked as loading, so the link joins that load, which
            // nobody will answer. The zero counts below confirm that it is really waiting.
            links_->openLink(QString::fromLatin1(c.link));
            test_.drain();
            ASSERT_EQ(messages_->requests.size(), c.wait == MessageRequest ? 1 : 0);
            ASSERT_EQ(pending.count() + shown.count() + failed.count(), 0) << "answered before the restart";

            test_.stop();
            // Decides the outcome of the next start and so must come before it. The result of that
            // start is not asserted, since half of the runs expect it to fail.
            test_.core->setStartFails(!coreStarts);
            test_.start();
            test_.drain();
            if (coreStarts && c.wait == MessageRequest) {
                // Asked again; the stale request's late answer is not a second one.
                ASSERT_TRUE(waitUntil([&] { return messages_->requests.size() == 2; }));
                EXPECT_EQ(messages_->requests.at(1).first, 9);
                // The new request is answered first and the stale one after it. Were the stale
                // delegate still tied to the link, pending would count 2 below.
                messages_->requests.at(1).second(9, linkTestEntry(9, MessageEntry::Text, 6));
                messages_->requests.at(0).second(9, linkTestEntry(9, MessageEntry::Text, 6));
            }
            // Waits for at least one answer, then drains and checks exact counts, so that a double
            // answer shows as a wrong number and not as a timeout.
            ASSERT_TRUE(waitUntil([&] { return pending.count() + shown.count() + failed.count() >= 1; }));
            test_.drain();
            QCoreApplication::processEvents();
            const bool contact = c.wait == ContactLoad;
            EXPECT_EQ(pending.count(), coreStarts && !contact ? 1 : 0);
            EXPECT_EQ(shown.count(), coreStarts && contact ? 1 : 0);
            ASSERT_EQ(failed.count(), coreStarts ? 0 : 1);
            if (!coreStarts) {
                EXPECT_EQ(failed.at(0).at(0).toUrl(), QUrl(QString::fromLatin1(c.link)));
            } else if (contact) {
                EXPECT_EQ(shown.at(0).at(0).value<Int64>().value, 9);
            } else {
                EXPECT_EQ(links_->pendingAppUrl(), QUrl(QString::fromLatin1(c.link)));
            }
        }
    }
}

// While the core is stopped nothing answers a request for a message: a link
// to one that is not cached fails at once, as one to a chat that must be
// loaded does.
TEST_F(AppLinkServiceTest, WithoutAStartedCoreALinkToAnUncachedMessageFailsAtOnce)
{
    // Loads chat 5 while the core runs. It stays known after the stop, so the failure below comes
    // from the message and not from the chat.
    expectLinkAnswer("app://chat/5", true);
    test_.stop();
    QSignalSpy failed(links_.get(), &AppLinkService::openLinkFailed);
    links_->openLink(QStringLiteral("app://message/5/9"));
    // Read without waiting: the link has to fail inside openLink, and the message repository must
    // not be asked.
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toUrl(), QUrl(QStringLiteral("app://message/5/9")));
    EXPECT_TRUE(messages_->requests.isEmpty());
}

TEST_F(AppLinkServiceTest, WithoutTheRepositoriesAChatOrMessageLinkFails)
{
    ServiceRegistry::instance().remove<ChatRepository>();
    ServiceRegistry::instance().remove<IMessageRepository>();
    QSignalSpy failed(links_.get(), &AppLinkService::openLinkFailed);
    links_->openLink(QStringLiteral("app://chat/5"));
    // Message links fail here as well: this one names chat 0, and neither repository is there to
    // look anything up.
    links_->openLink(QStringLiteral("app://message/0/7"));
    EXPECT_EQ(failed.count(), 2);
    EXPECT_TRUE(links_->pendingAppUrl().isEmpty());
}

// Random links of every kind, from both origins and back from the core:
// nothing of a scheme outside the allow-list is ever opened.
TEST_F(AppLinkServiceTest, RandomLinksNeverOpenAnUnsafeScheme)
{
    // Without this repository openLink sends web links nowhere, so the web links that reach the
    // opener come from the onProcessUrlResult calls in the loop.
    ServiceRegistry::instance().remove<ChatRepository>();
    LogCapture quiet;
    // A fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 random(20261217);
    // The pieces are chosen to meet at awkward places: schemes with and without slashes,
    // separators, an encoded slash, and 9223372036854775808, which is one more than a qint64 can
    // hold.
    const QStringList pieces{"app:",  "app://", "https://", "http://", "mailto:", "javascript:", "file:",   "smb://",
                             "zorvek://", "//",  "/",       "chat",    "message", "a.example", "?",          "kvezd_msg_id=",
                             "&",     "%2F",    "9223372036854775808", "-1", "5", "..",         "\\",         " ",
                             "#",     "@",      ":",       "x"};
    // Both bounds are inclusive, hence the size minus one.
    std::uniform_int_distribution<int> piece(0, pieces.size() - 1);
    // A length of 0 gives the empty link, which has to be handled too.
    std::uniform_int_distribution<int> length(0, 8);
    std::uniform_int_distribution<int> small(0, 3);
    for (int i = 0; i < 10000; ++i) {
        QString link;
        for (int n = length(random); n > 0; --n)
            link += pieces.at(piece(random));
        links_->openLink(link);
        links_->openOutsideLink(link);
        // The comparison gives result 1 in about a quarter of the rounds and 0 otherwise. The
        // kinds run from 0 to 3, and the same link serves as both the URL and its target.
        links_->onProcessUrlResult(CoreApi::ProcessUrlResult(small(random) == 0), info(small(random), small(random), link, link));
        // The values are ignored; the point is that both readers get through any text, including
        // ids that overflow.
        AppLinkService::chatIdFromUrl(QUrl(link));
        AppLinkService::messageIdFromUrl(QUrl(link));
    }
    // Some of them were web links.
    EXPECT_FALSE(opened_.isEmpty());
    // Together with the check before it, this makes sure that the two loops below have something
    // to examine and do not pass on empty lists.
    EXPECT_FALSE(links_->pendingFileUrls().isEmpty());
    for (const QUrl& url : opened_)
        EXPECT_TRUE(linkTestOpenable(url)) << url.toString().toStdString();
    for (const QUrl& url : links_->pendingFileUrls())
        EXPECT_TRUE(url.isLocalFile()) << url.toString().toStdString();
}

}  // namespace
