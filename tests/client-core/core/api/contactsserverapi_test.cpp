/*
 * Drives the contacts server API through a real front connection to a scripted loopback peer. A
 * test calls the API, waits for the packets the peer received, answers them with the opaque of the
 * request, and then checks the signals, which the fixture records as short text events. Signals
 * arrive on other threads, so events and cards are shared under eventsMutex_ and tests wait for
 * them by prefix and total count. Contact list changes and saved cards also leave rows in a cached
 * requests database, which tests inspect on its own thread. Two tests do without the peer and
 * check code conversion and start conditions.
 */
#include "client-core/core/network/frontconnectionfixture.h"

#include "core/api/contactsserverapi.h"
#include "core/api/vcarddata.h"
#include "peers/frontpeercontactbytes.h"
#include "peers/frontpeercursor.h"
#include "peers/frontpeermessagebytes.h"
#include "peers/frontpeerpacket.h"
#include "support/cachedrequeststestdatabase.h"
#include "support/logcapture.h"
#include "support/queuedcallprobe.h"

namespace {

using Api = ContactsServerApiInterface;

// The low half is the code and the upper half carries its category: 0x1C is 28 here, and the
// conversion table below has a row with 28 in another category that must not be read the same way.
constexpr quint64 kApiNoSuchUser = 0x400000020000001Cull;
constexpr quint64 kApiBlockRefused = 0x400000020000002Dull;
constexpr quint64 kApiDuplicate = 0x4000001000000001ull;
// Also the code an import part reports when its connection closes before the answer, as the failed
// import test shows.
constexpr quint64 kApiDropped = 0x4000001000000004ull;
constexpr quint64 kApiTimedOut = 0x4000001000000007ull;
constexpr quint64 kApiWrongState = 0x4000001000000011ull;

// Results appear in events as plain enum numbers, so the expected strings depend on the enum
// order. For GetFromServerResult, 0 is Success, 1 NotFound, 2 AlreadyRequested and 5 NetworkError.
QString apiResultName(int value)
{
    return QString::number(value);
}

// The contacts server API on the connection's thread, over a real front
// connection to the loopback peer and the cached requests in a database on
// the core's execution thread. The peer answers as each test scripts it.
class ContactsServerApiTest : public FrontConnectionFixture
{
protected:
    // The signals are connected before initialize() so that no early one is missed, and the
    // connection starts last, when the API is already listening.
    void SetUp() override
    {
        startServer();
        // answer_ is looked up for each packet, so a test may set it after this point, before the
        // request it is meant for. While it is empty, the test sends the answers itself.
        server_->peer()->setScript({nullptr, [this](FrontPeerSession* session, const FrontPeerPacket& packet) {
                                        if (answer_)
                                            answer_(session, packet);
                                    }});
        createConnection();
        openCachedRequests();
        api_ = std::make_shared<ContactsServerApi>(pool_.getThread(CoreThreadPool::ServerConnectionThread),
                                                   connection_, cachedRequests_);
        recordApiSignals();
        ASSERT_TRUE(api_->initialize());
        connectAndWaitForTls();
    }
    // The API goes first because it uses the storage, and each object is destroyed on the thread
    // it lives on. The null checks cover a SetUp that stopped halfway.
    void TearDown() override
    {
        if (api_) {
            api_->deInitialize();
            invokeBlockingQueued(api_.get(), [this] { api_.reset(); });
        }
        if (cachedDatabase_) {
            invokeBlockingQueued(dispatcher_.get(), [this] {
                // The storage is let go before the database that opened it.
                cachedRequests_.reset();
                cachedDatabase_.reset();
            });
        }
        FrontConnectionFixture::TearDown();
    }

    // Made on the core's execution thread, where the storage then lives.
    void openCachedRequests()
    {
        invokeBlockingQueued(dispatcher_.get(), [this] {
            cachedDatabase_ = std::make_unique<CachedRequestsTestDatabase>(QStringLiteral("contacts-server-api-test"));
            cachedRequests_ = cachedDatabase_->open();
        });
        ASSERT_TRUE(cachedRequests_);
    }
    // Reads on the storage's own thread and waits for it, which is why rows can be captured by
    // reference. The result is a snapshot, so tests poll it until the expected rows are there.
    QList<CachedRequest> cachedRows(CachedRequestTags tag)
    {
        QList<CachedRequest> rows;
        invokeBlockingQueued(cachedRequests_.get(), [&] { rows = cachedRequests_->getRequestsByTag(tag); });
        return rows;
    }

    // Direct connections run these lambdas on the emitting thread, so events are noted in the
    // order of the signals even while the test thread is blocked.
    void recordApiSignals()
    {
        const auto d = Qt::DirectConnection;
        const auto hex = [](const QByteArray& b) { return QString::fromLatin1(b.toHex()); };
        QObject::connect(api_.get(), &Api::callbackGetUserVCardResult, &receiver_,
                         [this, hex](const QByteArray& hash, Api::GetFromServerResult r, const Api::VCard& card) {
                             // Card and event are added under one lock: a test that has seen the
                             // event is sure to find its card.
                             std::lock_guard<std::mutex> lock(eventsMutex_);
                             cards_.append(card);
                             events_.append({"userVCard:" + hex(hash) + ":" + apiResultName(r), 0});
                         },
                         d);
        QObject::connect(api_.get(), &Api::callbackGetUserAvatarResult, &receiver_,
                         [this, hex](const QByteArray& hash, Api::GetFromServerResult r, const QByteArray& avatar) {
                             note("userAvatar:" + hex(hash) + ":" + apiResultName(r) + ":" + QString(avatar));
                         },
                         d);
        QObject::connect(api_.get(), &Api::callbackPublishMyVCardResult, &receiver_,
                         [this](Api::PublishMyVCardResult r) { note("publish:" + apiResultName(int(r))); }, d);
        QObject::connect(api_.get(), &Api::callbackUserActivityReceived, &receiver_,
                         [this](const QByteArray& sender, CoreApi::ChatActivity a) {
                             // Printed as an unsigned 16-bit number, so 0xFFFF shows as 65535 and
                             // not as -1.
                             note("activity:" + QString(sender) + ":" + QString::number(quint16(a)));
                         },
                         d);
        QObject::connect(api_.get(), &Api::callbackBlockedContactsListReceived, &receiver_,
                         [this](qulonglong o, Api::BlockListResult r, const QByteArrayList& list) {
                             note("blocked:" + QString::number(o) + ":" + apiResultName(int(r)) + ":"
                                  + QString(list.join(',')));
                         },
                         d);
        QObject::connect(api_.get(), &Api::callbackAddContactToBlockListResult, &receiver_,
                         [this](qulonglong o, Api::BlockListResult r) {
                             note("blockAdd:" + QString::number(o) + ":" + apiResultName(int(r)));
                         },
                         d);
        QObject::connect(api_.get(), &Api::callbackRemoveContactFromBlockListResult, &receiver_,
                         [this](qulonglong o, Api::BlockListResult r) {
                             note("blockRemove:" + QString::number(o) + ":" + apiResultName(int(r)));
                         },
                         d);
        QObject::connect(api_.get(), &Api::callbackImportContactsFromAddressbookResult, &receiver_,
                         [this](qlonglong session, Api::GetFromServerResult r, qlonglong imported,
                                qlonglong potential, qlonglong code) {
                             // Order: session, result, imported, potential, then the server code
                             // in hex. A complete import of 35 contacts reads
                             // "import:1700000000000:0:35:13:0".
                             note("import:" + QString::number(session) + ":" + apiResultName(r) + ":"
                                  + QString::number(imported) + ":" + QString::number(potential) + ":"
                                  + QString::number(quint64(code), 16));
                         },
                         d);
        QObject::connect(api_.get(), &Api::callbackGetContactListResult, &receiver_,
                         [this](const QList<ContactListRecord>& list, Api::GetFromServerResult r) {
                             // Only the number of records is noted, not their content.
                             note("contacts:" + QString::number(list.size()) + ":" + apiResultName(r));
                         },
                         d);
        QObject::connect(api_.get(), &Api::callbackGetContactVCardResult, &receiver_,
                         [this, hex](const QByteArray& hash, Api::GetFromServerResult r, const Api::VCard& card) {
                             note("contactVCard:" + hex(hash) + ":" + apiResultName(r) + ":" + card.name);
                         },
                         d);
        QObject::connect(api_.get(), &Api::callbackGetContactAvatarResult, &receiver_,
                         [this, hex](const QByteArray& hash, Api::GetFromServerResult r, const QByteArray& avatar) {
                             note("contactAvatar:" + hex(hash) + ":" + apiResultName(r) + ":" + QString(avatar));
                         },
                         d);
    }

    // Looks at the peer's latest session only, so after a reconnect the packets of the earlier
    // session no longer count.
    QList<FrontPeerPacket> received(quint16 command)
    {
        return server_->peer()->lastSession()->receivedWithCommand(command);
    }
    // Returns what has arrived even if the wait ran out, and possibly more than count. Callers
    // therefore check the exact size, which also catches a request sent twice.
    QList<FrontPeerPacket> waitForReceived(quint16 command, int count)
    {
        frontWaitUntil([&] { return received(command).size() >= count; });
        return received(command);
    }
    // count is the total since the test began, not the number of new events: waiting for a second
    // result takes 2.
    bool waitForEvents(const QString& prefix, int count)
    {
        return frontWaitUntil([&] { return eventsStartingWith(prefix).size() >= count; });
    }
    // The opaque fills the first eight bytes of a body, so a plain request's own fields begin at
    // offset 8, where tests compare body.mid(8).
    static quint64 opaqueOf(const FrontPeerPacket& packet)
    {
        FrontPeerCursor cursor(packet.body);
        return cursor.u64();
    }
    // The common head of a plain answer: the request's opaque, then the result code, where 0 is
    // success. Tests append any further fields.
    static QByteArray resultBody(quint64 opaque, quint64 result)
    {
        return FrontPeerMessageBytes().i64(qint64(opaque)).i64(qint64(result)).data();
    }
    // Calls from the test thread itself, unlike onConnection, so it also exercises the API's
    // handling of calls from a foreign thread.
    void callApi(const std::function<void(ContactsServerApi*)>& call) { call(api_.get()); }

    std::unique_ptr<CachedRequestsTestDatabase> cachedDatabase_;
    std::shared_ptr<LocalCachedRequestsStorage> cachedRequests_;
    std::shared_ptr<ContactsServerApi> api_;
    std::function<void(FrontPeerSession*, const FrontPeerPacket&)> answer_;
    // Filled only by user card results, including failed ones, and guarded by eventsMutex_.
    // Contact cards leave just their name in the event.
    QList<Api::VCard> cards_;
};

}  // namespace

// The same server code means different things to different requests. A lost connection is a
// NetworkError for get and publish but an UnknownError for block lists, and the refusal code is
// Rejected only where a contact is being added.
TEST(ContactsServerApiResultsTest, ServerResultsConvertAsEachKindOfRequestReadsThem)
{
    // One server code with the result expected from each converter. blockAdd is the reading for an
    // add, blockOther the one for the other block list requests.
    struct Row
    {
        quint64 code;
        Api::GetFromServerResult get;
        Api::PublishMyVCardResult publish;
        Api::BlockListResult blockAdd;
        Api::BlockListResult blockOther;
    };
    using P = Api::PublishMyVCardResult;
    using B = Api::BlockListResult;
    const QList<Row> rows = {
        {0, Api::Success, P::Success, B::Success, B::Success},
        {kApiNoSuchUser, Api::NotFound, P::UnknownError, B::UnknownError, B::UnknownError},
        {kApiDuplicate, Api::AlreadyRequested, P::AlreadyInProgress, B::UnknownError, B::UnknownError},
        {0x4000000200000014ull, Api::Rejected, P::UnknownError, B::UnknownError, B::UnknownError},
        {kApiBlockRefused, Api::UnknownError, P::UnknownError, B::Rejected, B::UnknownError},
        {kApiDropped, Api::NetworkError, P::NetworkError, B::UnknownError, B::UnknownError},
        {kApiTimedOut, Api::NetworkError, P::NetworkError, B::UnknownError, B::UnknownError},
        {kApiWrongState, Api::NetworkError, P::NetworkError, B::UnknownError, B::UnknownError},
        {0x4000001000000013ull, Api::UnknownError, P::UnknownError, B::UnknownError, B::UnknownError},
        // Code 28 of another category is no "not found".
        {0x400000050000001Cull, Api::UnknownError, P::UnknownError, B::UnknownError, B::UnknownError},
    };
    for (const Row& row : rows) {
        // Names the code in hex if one of the four checks fails, since they are the same for every
        // row.
        SCOPED_TRACE(QString::number(row.code, 16).toStdString());
        EXPECT_EQ(ContactsServerApi::toGetFromServerResult(row.code), row.get);
        EXPECT_EQ(ContactsServerApi::toPublishMyVCardResult(row.code), row.publish);
        EXPECT_EQ(ContactsServerApi::toBlockListResult(row.code, true), row.blockAdd);
        EXPECT_EQ(ContactsServerApi::toBlockListResult(row.code, false), row.blockOther);
    }
}

// The two missing conditions give different messages. The connection is checked before the
// storage: in the first round both are wanting, yet the message is about the connection that is
// not initialized.
TEST(ContactsServerApiStartTest, AMissingOrStoppedDependencyIsReportedAndNothingConnects)
{
    CoreThreadPool pool;
    const auto thread = pool.getThread(CoreThreadPool::ServerConnectionThread);
    auto connection = std::make_shared<FrontTestableConnection>(thread, nullptr, nullptr);
    auto api = std::make_shared<ContactsServerApi>(thread, connection, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(api->initialize());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("an instance of a dependent core component has not been initialized"), std::string::npos);

    // With the connection running, the null storage is the only thing left to report.
    ASSERT_TRUE(connection->initialize());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(api->initialize());
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("an instance of a dependent core component has not been created"), std::string::npos);
    EXPECT_FALSE(api->isInitialized());
    connection->deInitialize();
    // Both are released on the connection's thread, the API first because it was given the
    // connection.
    invokeBlockingQueued(connection.get(), [&] {
        api.reset();
        connection.reset();
    });
}

// Pending requests are kept by login hash, so asking by login and asking by hash count as the same
// user. The second request fails at once with 2, and only the first reaches the server.
TEST_F(ContactsServerApiTest, ASecondUserVCardRequestWhileTheFirstIsPendingIsAlreadyRequested)
{
    goLoggedIn();
    const QByteArray hash = makeLoginHash("ann");
    callApi([](ContactsServerApi* api) { api->requestUserVCard(QStringLiteral("AnN")); });
    // The same user by the hash of the lower-cased login.
    callApi([&](ContactsServerApi* api) { api->requestUserVCard(hash); });
    ASSERT_TRUE(waitForEvents("userVCard:", 1));
    EXPECT_EQ(eventsStartingWith("userVCard:"), QStringList({"userVCard:" + hash.toHex() + ":2"}));
    const QList<FrontPeerPacket> requests = waitForReceived(0x0B47, 1);
    ASSERT_EQ(requests.size(), 1);
    // After the opaque the body is just the hash, although this request was made with the login as
    // text.
    EXPECT_EQ(requests.first().body.mid(8), FrontPeerMessageBytes().bytes(hash).data());

    const QByteArray card = FrontPeerContactBytes::vCard("Ann", "Acme", "photo", {{1, "ann"}});
    // The answer to the one request that went out; its result 0 is followed by the card bytes.
    server_->peer()->lastSession()->send(
        0x8B47, resultBody(opaqueOf(requests.first()), 0) + FrontPeerMessageBytes().bytes(card).data());
    ASSERT_TRUE(waitForEvents("userVCard:", 2));
    EXPECT_EQ(eventsStartingWith("userVCard:").last(), "userVCard:" + hash.toHex() + ":0");
    {
        std::lock_guard<std::mutex> lock(eventsMutex_);
        // Two cards, because the refused request delivered one as well.
        ASSERT_EQ(cards_.size(), 2);
        EXPECT_EQ(cards_.last().name, "Ann");
        EXPECT_EQ(cards_.last().company, "Acme");
        // Asked for as "AnN", which no original matches: the requested login is added.
        ASSERT_EQ(cards_.last().credentials.size(), 2);
        EXPECT_EQ(cards_.last().credentials.last().original, "ann");
        EXPECT_EQ(cards_.last().credentials.last().hash, hash);
    }

    // Answered: the next request goes out again.
    callApi([&](ContactsServerApi* api) { api->requestUserVCard(hash); });
    // Two in total: the answer cleared the pending entry, so the same user can be asked for again.
    EXPECT_EQ(waitForReceived(0x0B47, 2).size(), 2);
}

// Covers two ways of having no data: the card request succeeds with empty bytes, the avatar
// request fails with the "no such user" code. Both must come out as 1, NotFound.
TEST_F(ContactsServerApiTest, UserVCardResultsWithoutDataOrWithFailuresCarryNoCard)
{
    answer_ = [](FrontPeerSession* session, const FrontPeerPacket& packet) {
        if (packet.command == 0x0B47)
            session->send(0x8B47, resultBody(opaqueOf(packet), 0) + FrontPeerMessageBytes().bytes("").data());
        // The avatar answer travels in an envelope, with result and picture inside its data, while
        // the card answer is a plain body.
        if (packet.command == 0x0B49)
            session->send(0x8B49, FrontPeerPacket::envelopeBody(
                                      opaqueOf(packet), -1,
                                      FrontPeerMessageBytes().i64(qint64(kApiNoSuchUser)).bytes("").data()));
    };
    goLoggedIn();
    callApi([](ContactsServerApi* api) { api->requestUserVCard(QStringLiteral("nobody")); });
    callApi([](ContactsServerApi* api) { api->requestUserAvatar(QStringLiteral("nobody")); });
    ASSERT_TRUE(waitForEvents("userVCard:", 1));
    ASSERT_TRUE(waitForEvents("userAvatar:", 1));
    const QString hash = makeLoginHash("nobody").toHex();
    EXPECT_EQ(eventsStartingWith("userVCard:"), QStringList({"userVCard:" + hash + ":1"}));
    EXPECT_EQ(eventsStartingWith("userAvatar:"), QStringList({"userAvatar:" + hash + ":1:"}));

    // Signed out, the request fails at once as a network error, not as "no such user".
    onConnection([this] { connection_->publishStates(FrontendConnection::TlsEncrypted, FrontendConnection::Encrypted); });
    callApi([](ContactsServerApi* api) { api->requestUserVCard(QStringLiteral("other")); });
    ASSERT_TRUE(waitForEvents("userVCard:", 2));
    EXPECT_EQ(eventsStartingWith("userVCard:").last(), "userVCard:" + makeLoginHash("other").toHex() + ":5");
    std::lock_guard<std::mutex> lock(eventsMutex_);
    // A failed request must not pass on an earlier card.
    EXPECT_TRUE(cards_.last().name.isEmpty());
    EXPECT_TRUE(cards_.last().credentials.isEmpty());
}

// Contact list changes are written to the database first and sent when signed in. A row is removed
// only when the server reports success, so a change made offline is not lost.
TEST_F(ContactsServerApiTest, AnAddMadeOfflineKeepsItsRowIsResentAtSignInAndRemovedOnSuccess)
{
    const QByteArray hash = makeLoginHash("bob");
    callApi([&](ContactsServerApi* api) { api->requestAddToContactList(hash); });
    callApi([&](ContactsServerApi* api) { api->requestRemoveFromContactList(makeLoginHash("carl")); });
    ASSERT_TRUE(frontWaitUntil([&] {
        return cachedRows(CachedAddToContactList).size() == 1 && cachedRows(CachedRemoveFromContactList).size() == 1;
    }));
    // Remembered because the row's id is what the later request carries as its opaque; this is how
    // an answer finds the row to delete.
    const qint64 addRow = cachedRows(CachedAddToContactList).first().id;
    EXPECT_EQ(cachedRows(CachedAddToContactList).first().request, FrontPeerMessageBytes().bytes(hash).data());
    // Gives a wrongly sent packet time to arrive, without which the check for none would pass too
    // early.
    QTest::qWait(50);
    EXPECT_TRUE(received(0x0C01).isEmpty());

    // The server accepts the add and refuses the removal.
    answer_ = [](FrontPeerSession* session, const FrontPeerPacket& packet) {
        if (packet.command == 0x0C01)
            session->send(0x8C01, resultBody(opaqueOf(packet), 0));
        if (packet.command == 0x0C02)
            session->send(0x8C02, resultBody(opaqueOf(packet), 0x4000000200000005ull));
    };
    // Signing in is enough to send the stored rows, with no further API call, so the peer's
    // answers had to be set up before this.
    goLoggedIn();
    const QList<FrontPeerPacket> adds = waitForReceived(0x0C01, 1);
    ASSERT_EQ(adds.size(), 1);
    EXPECT_EQ(opaqueOf(adds.first()), quint64(addRow));
    EXPECT_EQ(adds.first().body.mid(8), FrontPeerMessageBytes().bytes(hash).data());
    ASSERT_TRUE(frontWaitUntil([&] { return cachedRows(CachedAddToContactList).isEmpty(); }));
    ASSERT_EQ(waitForReceived(0x0C02, 1).size(), 1);
    // Leaves time for the refusal to be handled before checking that the removal's row is still
    // there.
    QTest::qWait(50);
    EXPECT_EQ(cachedRows(CachedRemoveFromContactList).size(), 1);
}

// The row holds the complete request, so that the next sign-in can send it without the card or
// avatar being supplied again.
TEST_F(ContactsServerApiTest, ASavedCardIsStoredWithItsBytesAndSentAgainAtTheNextSignIn)
{
    Api::VCard card;
    card.name = "Bob";
    card.credentials = {{"bob", QByteArray(), 1}};
    const QByteArray hash = makeLoginHash("bob");
    callApi([&](ContactsServerApi* api) { api->requestSaveContactVCard(hash, card, "avatar"); });
    ASSERT_TRUE(frontWaitUntil([&] { return cachedRows(CachedSaveContactVCard).size() == 1; }));
    const CachedRequest row = cachedRows(CachedSaveContactVCard).first();
    // Stored as hash, card bytes and avatar, in that order. The same bytes are expected as the
    // envelope's data below, so a change of this layout affects rows already saved.
    const QByteArray stored = FrontPeerMessageBytes().bytes(hash).bytes(VCardData::make(card)).bytes("avatar").data();
    EXPECT_EQ(row.request.toHex(), stored.toHex());

    goLoggedIn();
    const QList<FrontPeerPacket> saves = waitForReceived(0x0C04, 1);
    ASSERT_EQ(saves.size(), 1);
    const FrontPeerPacket::Envelope envelope = saves.first().envelope();
    ASSERT_TRUE(envelope.valid);
    EXPECT_EQ(envelope.opaque, quint64(row.id));
    EXPECT_EQ(envelope.data.toHex(), stored.toHex());
    // The row's id goes back as the opaque, and the result 0 lets the row go.
    server_->peer()->lastSession()->send(0x8C04, resultBody(quint64(row.id), 0));
    EXPECT_TRUE(frontWaitUntil([&] { return cachedRows(CachedSaveContactVCard).isEmpty(); }));
}

// One publish may be pending at a time. It is matched by its opaque, so an answer meant for
// another request neither ends it nor reports a result.
TEST_F(ContactsServerApiTest, OnlyOnePublishAtATimeAndOnlyItsOwnAnswerEndsIt)
{
    goLoggedIn();
    Api::VCard card;
    card.name = "Me";
    callApi([&](ContactsServerApi* api) { api->publishMyVCard(card, "avatar", {makeLoginHash("a")}); });
    callApi([&](ContactsServerApi* api) { api->publishMyVCard(card, "avatar", {}); });
    ASSERT_TRUE(waitForEvents("publish:", 1));
    // The 1 is the second call being turned away while the first waits; the first has reported
    // nothing yet.
    EXPECT_EQ(eventsStartingWith("publish:"), QStringList({"publish:1"}));
    const QList<FrontPeerPacket> sent = waitForReceived(0x0B48, 1);
    ASSERT_EQ(sent.size(), 1);
    const FrontPeerPacket::Envelope envelope = sent.first().envelope();
    ASSERT_TRUE(envelope.valid);
    // The top bit is clear, so the opaque stays non-negative when read as a signed number.
    EXPECT_EQ(envelope.opaque >> 63, 0u);

    // One off the real opaque: this answer must be ignored, and the short wait gives it time to do
    // harm.
    server_->peer()->lastSession()->send(0x8B48, resultBody(envelope.opaque + 1, 0));
    QTest::qWait(50);
    EXPECT_EQ(eventsStartingWith("publish:").size(), 1);
    server_->peer()->lastSession()->send(0x8B48, resultBody(envelope.opaque, 0));
    ASSERT_TRUE(waitForEvents("publish:", 2));
    EXPECT_EQ(eventsStartingWith("publish:").last(), "publish:0");

    // A card the byte form cannot hold is refused without a request.
    for (int i = 0; i < 128; ++i)
        card.credentials.append({QString::number(i), QByteArray(), 1});
    callApi([&](ContactsServerApi* api) { api->publishMyVCard(card, QByteArray(), {}); });
    ASSERT_TRUE(waitForEvents("publish:", 3));
    // The result is 2 and not 1, so the refusal is due to the card with its 128 credentials and
    // not to a publish still pending. The packet count stays at 1.
    EXPECT_EQ(eventsStartingWith("publish:").last(), "publish:2");
    EXPECT_EQ(received(0x0B48).size(), 1);
}

// Add and remove get the same code from the server, but it is a proper refusal only for the add:
// result 1 there, 2 for the removal. The numbers 41 to 43 are the caller's own and come back in
// the signals.
TEST_F(ContactsServerApiTest, TheBlockListRefusalCodeIsRejectedOnlyForAnAdd)
{
    answer_ = [](FrontPeerSession* session, const FrontPeerPacket& packet) {
        if (packet.command == 0x0B13)
            session->send(0x8B13, resultBody(opaqueOf(packet), kApiBlockRefused));
        if (packet.command == 0x0B14)
            session->send(0x8B14, resultBody(opaqueOf(packet), kApiBlockRefused));
        // A successful list answer goes on with a 32-bit count and then the entries, here the
        // single entry "x".
        if (packet.command == 0x0B12)
            session->send(0x8B12, resultBody(opaqueOf(packet), 0) + FrontPeerMessageBytes().i32(1).bytes("x").data());
    };
    goLoggedIn();
    callApi([](ContactsServerApi* api) { api->addContactToBlockList(41, "h"); });
    callApi([](ContactsServerApi* api) { api->removeContactFromBlockList(42, "h"); });
    callApi([](ContactsServerApi* api) { api->requestBlockedContactsList(43); });
    // The add was requested first and is answered first, so its event is there once the later two
    // have come.
    ASSERT_TRUE(waitForEvents("blocked:", 1));
    ASSERT_TRUE(waitForEvents("blockRemove:", 1));
    EXPECT_EQ(eventsStartingWith("blockAdd:"), QStringList({"blockAdd:41:1"}));
    EXPECT_EQ(eventsStartingWith("blockRemove:"), QStringList({"blockRemove:42:2"}));
    EXPECT_EQ(eventsStartingWith("blocked:"), QStringList({"blocked:43:0:x"}));
}

// Card and avatar share one pending mark per contact, so a waiting avatar request blocks a card
// request. The reverse does not hold: avatars are requested however much is pending.
TEST_F(ContactsServerApiTest, AContactCardRequestWhileOneIsPendingForTheContactIsAlreadyRequested)
{
    goLoggedIn();
    const QByteArray hash = makeLoginHash("dan");
    callApi([&](ContactsServerApi* api) { api->requestGetContactAvatar(hash); });
    callApi([&](ContactsServerApi* api) { api->requestGetContactVCard(hash); });
    ASSERT_TRUE(waitForEvents("contactVCard:", 1));
    // Ends in a colon because the refused request brings an empty card without a name.
    EXPECT_EQ(eventsStartingWith("contactVCard:"), QStringList({"contactVCard:" + hash.toHex() + ":2:"}));
    const QList<FrontPeerPacket> avatars = waitForReceived(0x0C06, 1);
    ASSERT_EQ(avatars.size(), 1);
    EXPECT_TRUE(received(0x0C05).isEmpty());
    // An avatar request is always sent.
    callApi([&](ContactsServerApi* api) { api->requestGetContactAvatar(hash); });
    ASSERT_EQ(waitForReceived(0x0C06, 2).size(), 2);

    // Result first, then the picture, both inside the envelope's data.
    const QByteArray avatar = FrontPeerMessageBytes().i64(0).bytes("pic").data();
    // Answers the first of the two avatar requests, so exactly one event is due.
    server_->peer()->lastSession()->send(0x8C06, FrontPeerPacket::envelopeBody(opaqueOf(avatars.first()), -1, avatar));
    ASSERT_TRUE(waitForEvents("contactAvatar:", 1));
    EXPECT_EQ(eventsStartingWith("contactAvatar:"), QStringList({"contactAvatar:" + hash.toHex() + ":0:pic"}));
}

// Signed out while a contact's card was asked for: the connection drops the
// request unanswered. In the next session (the same account signed in again,
// or another one knowing the contact) the card is asked for, not refused as
// already requested for ever.
TEST_F(ContactsServerApiTest, ACardAskedForInAnEndedSessionIsAskedForAgainInTheNext)
{
    goLoggedIn();
    const QByteArray hash = makeLoginHash("dan");
    callApi([&](ContactsServerApi* api) { api->requestGetContactVCard(hash); });
    ASSERT_EQ(waitForReceived(0x0C05, 1).size(), 1);

    // The API stops before the connection and starts after it, because its initialize() fails
    // while the connection is not running.
    api_->deInitialize();
    connection_->deInitialize();
    ASSERT_TRUE(connection_->initialize());
    ASSERT_TRUE(api_->initialize());
    connectAndWaitForTls();
    goLoggedIn();

    callApi([&](ContactsServerApi* api) { api->requestGetContactVCard(hash); });
    // One is enough here, since only the new session's packets are counted; the request of the
    // ended session is not among them.
    const QList<FrontPeerPacket> asked = waitForReceived(0x0C05, 1);
    ASSERT_EQ(asked.size(), 1);
    // A pending mark left over from the first session would show up here as a refusal event.
    EXPECT_TRUE(eventsStartingWith("contactVCard:").isEmpty());
    const QByteArray card = FrontPeerMessageBytes()
                                .i64(0)
                                .bytes(FrontPeerContactBytes::vCard("Dan", QString(), QByteArray(), {{1, "dan"}}))
                                .data();
    server_->peer()->lastSession()->send(0x8C05, FrontPeerPacket::envelopeBody(opaqueOf(asked.first()), -1, card));
    ASSERT_TRUE(waitForEvents("contactVCard:", 1));
    EXPECT_EQ(eventsStartingWith("contactVCard:"), QStringList({"contactVCard:" + hash.toHex() + ":0:Dan"}));
}

// The answer is not matched to a request: a list with an opaque that nobody used is passed on all
// the same.
TEST_F(ContactsServerApiTest, AContactListIsPassedOnWhateverItsOpaque)
{
    callApi([](ContactsServerApi* api) { api->requestGetContactList(5); });
    ASSERT_TRUE(waitForEvents("contacts:", 1));
    // The 5 is NetworkError, from asking while signed out. It is not the 5 passed in as opaque,
    // which the event does not contain.
    EXPECT_EQ(eventsStartingWith("contacts:"), QStringList({"contacts:0:5"}));
    QList<ContactListRecord> records(QList<ContactListRecord>() << ContactListRecord() << ContactListRecord());
    // Emitted on the connection's thread, as a real answer would be, without the peer taking part.
    onConnection([&] { emit connection_->callbackGetContactListResult(0x1234, 0, records); });
    ASSERT_TRUE(waitForEvents("contacts:", 2));
    EXPECT_EQ(eventsStartingWith("contacts:").last(), "contacts:2:0");
}

// The highest 16-bit value shows that the number is neither narrowed nor changed on its way out.
TEST_F(ContactsServerApiTest, AnActivityNoticeGoesOutWithItsSixteenBitValue)
{
    goLoggedIn();
    callApi([](ContactsServerApi* api) { api->setActivityStatus("receiver", CoreApi::ChatActivity(0xFFFF)); });
    const QList<FrontPeerPacket> notices = waitForReceived(0x0828, 1);
    ASSERT_EQ(notices.size(), 1);
    // The notice has no opaque: the value comes first, then the receiver.
    EXPECT_EQ(notices.first().body.toHex(), FrontPeerMessageBytes().i16(qint16(0xFFFF)).bytes("receiver").data().toHex());
}

TEST_F(ContactsServerApiTest, ActivityFromTheServerReachesTheApiWithItsValue)
{
    // Incoming notices have the reverse order, sender before value, and this one is delivered
    // without signing in.
    server_->peer()->lastSession()->send(0x0829, FrontPeerMessageBytes().bytes("sender").i16(qint16(0xFFFF)).data());
    ASSERT_TRUE(waitForEvents("activity:", 1));
    EXPECT_EQ(eventsStartingWith("activity:"), QStringList({"activity:sender:65535"}));
}

namespace {

// An address book of count contacts with distinct entries.
ImportContactsSessionRequest contactsImportRequest(qint64 sessionId, int count)
{
    // The four lists run in parallel: index i in each belongs to the same contact, which is what
    // lets tests compare parts by slicing every list alike.
    ImportContactsSessionRequest request;
    request.sessionId = sessionId;
    request.contactsCount = count;
    request.normalizedPhonesCount = count;
    for (int i = 0; i < count; ++i) {
        // The index makes each number, and so each hash, distinct: "+10", "+11", "+12" and so on.
        // A part cut at the wrong place would therefore be noticed.
        const QByteArray phone = "+1" + QByteArray::number(i);
        request.hashList << makeLoginHash(QString::fromLatin1(phone));
        request.phoneList << phone;
        request.textList1 << "first" + QByteArray::number(i);
        request.textList2 << "second" + QByteArray::number(i);
    }
    return request;
}

}  // namespace

// A part holds up to 100 contacts, so 250 make parts of 100, 100 and 50. One result is reported
// for the whole import, and only once each part has been answered.
TEST_F(ContactsServerApiTest, AnImportOf250ContactsGoesInThreePartsAndCompletesInAnyOrder)
{
    goLoggedIn();
    const ImportContactsSessionRequest request = contactsImportRequest(1700000000000, 250);
    callApi([&](ContactsServerApi* api) { api->importContactsFromAddressbook(request); });
    const QList<FrontPeerPacket> packets = waitForReceived(0x0A22, 3);
    ASSERT_EQ(packets.size(), 3);
    const QList<int> sizes = {100, 100, 50};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const FrontPeerContactBytes::ImportPart part = FrontPeerContactBytes::readImportPart(packets[i].body);
        ASSERT_TRUE(part.ok);
        // Part opaques count up from the session id: 1700000000000, then 1700000000001 and
        // 1700000000002.
        EXPECT_EQ(part.opaque, quint64(request.sessionId + i));
        EXPECT_EQ(part.sessionId, request.sessionId);
        EXPECT_EQ(part.partsCount, 3);
        EXPECT_EQ(part.partNumber, i);
        EXPECT_EQ(part.contactsCount, sizes[i]);
        // Every part repeats the count for the whole import, unlike contactsCount, which is the
        // part's own.
        EXPECT_EQ(part.normalizedPhonesCount, 250);
        EXPECT_EQ(part.hashes, request.hashList.mid(100 * i, 100));
        EXPECT_EQ(part.phones, request.phoneList.mid(100 * i, 100));
        EXPECT_EQ(part.texts1, request.textList1.mid(100 * i, 100));
        EXPECT_EQ(part.texts2, request.textList2.mid(100 * i, 100));
    }
    const auto answer = [&](int part, qint64 imported, qint64 potential) {
        server_->peer()->lastSession()->send(0x8A22, FrontPeerMessageBytes()
                                                         .i64(request.sessionId + part)
                                                         .i64(0)
                                                         .i64(request.sessionId)
                                                         .i8(qint8(part))
                                                         .i64(imported)
                                                         .i64(potential)
                                                         .data());
    };
    // The last part is answered first, to show that completion depends on the number of answers
    // and not on their order.
    answer(2, 5, 11);
    answer(0, 10, 12);
    QTest::qWait(50);
    EXPECT_TRUE(eventsStartingWith("import:").isEmpty());
    answer(1, 20, 13);
    ASSERT_TRUE(waitForEvents("import:", 1));
    // The imported numbers are added up, 10 + 20 + 5 = 35. The potential ones are not: 13 is
    // reported, not 36.
    EXPECT_EQ(eventsStartingWith("import:"), QStringList({"import:1700000000000:0:35:13:0"}));
    // Checked on the API's own thread, where the parts are tracked. A part left over would keep
    // waiting for an answer that has already come.
    invokeBlockingQueued(api_.get(), [this] { EXPECT_EQ(api_->pendingImportParts(), 0); });
}

// An import of no contacts produces neither a packet nor an event. Failed parts are reported one
// by one, each with its own code, instead of in one result at the end.
TEST_F(ContactsServerApiTest, AnEmptyImportSendsNothingAndAFailedPartReportsItsCode)
{
    goLoggedIn();
    callApi([](ContactsServerApi* api) { api->importContactsFromAddressbook(contactsImportRequest(900, 0)); });
    callApi([](ContactsServerApi* api) { api->importContactsFromAddressbook(contactsImportRequest(1000, 150)); });
    // 150 contacts make two parts. The first packet belongs to session 1000, which shows that the
    // empty import sent nothing before it.
    const QList<FrontPeerPacket> packets = waitForReceived(0x0A22, 2);
    ASSERT_EQ(packets.size(), 2);
    EXPECT_EQ(FrontPeerContactBytes::readImportPart(packets.first().body).sessionId, 1000);
    // One part refused by the server, one dropped with the connection.
    server_->peer()->lastSession()->send(
        0x8A22, FrontPeerMessageBytes().i64(1000).i64(0x4000000200000007ll).i64(1000).i8(0).i64(0).i64(0).data());
    // The refused part 0 is reported while part 1 is still open.
    ASSERT_TRUE(waitForEvents("import:", 1));
    // Part 1 can get no answer any more, so it ends as a network error with the code of a dropped
    // connection.
    server_->peer()->closeAllSessions();
    ASSERT_TRUE(waitForEvents("import:", 2));
    EXPECT_EQ(eventsStartingWith("import:"), QStringList({"import:1000:3:0:0:4000000200000007",
                                                          "import:1000:5:0:0:" + frontHex(kApiDropped)}));
}

// A session takes at most 127 parts, or 12700 contacts. With 12701, one contact remains and needs
// a second session, which makes 128 packets.
TEST_F(ContactsServerApiTest, AnAddressBookBeyondOneSessionGoesInSeveralSessions)
{
    goLoggedIn();
    const ImportContactsSessionRequest request = contactsImportRequest(50000, 12701);
    callApi([&](ContactsServerApi* api) { api->importContactsFromAddressbook(request); });
    const QList<FrontPeerPacket> packets = waitForReceived(0x0A22, 128);
    ASSERT_EQ(packets.size(), 128);
    QList<FrontPeerContactBytes::ImportPart> parts;
    for (const FrontPeerPacket& packet : packets)
        parts << FrontPeerContactBytes::readImportPart(packet.body);
    EXPECT_EQ(parts.first().sessionId, 50000);
    EXPECT_EQ(parts.first().partsCount, 127);
    EXPECT_EQ(parts[126].partNumber, 126);
    // The last part of the full session: 50000 + 126.
    EXPECT_EQ(parts[126].opaque, 50126u);
    // The rest: a session of its own under the id of its first part.
    EXPECT_EQ(parts.last().sessionId, 50127);
    EXPECT_EQ(parts.last().opaque, 50127u);
    EXPECT_EQ(parts.last().partsCount, 1);
    EXPECT_EQ(parts.last().partNumber, 0);
    EXPECT_EQ(parts.last().contactsCount, 1);
    // The single contact left over is the one at index 12700.
    EXPECT_EQ(parts.last().hashes, request.hashList.mid(12700));

    // Each part reports 1 imported and 2 potential, so the sessions should end with 127 and 1
    // imported, and with 2 potential each.
    for (const FrontPeerContactBytes::ImportPart& part : parts)
        server_->peer()->lastSession()->send(
            0x8A22,
            FrontPeerMessageBytes().i64(qint64(part.opaque)).i64(0).i64(part.sessionId).i8(part.partNumber).i64(1).i64(2).data());
    ASSERT_TRUE(waitForEvents("import:", 2));
    QStringList results = eventsStartingWith("import:");
    // Sorted, so that the check does not depend on which session finishes first.
    results.sort();
    EXPECT_EQ(results, QStringList({"import:50000:0:127:2:0", "import:50127:0:1:2:0"}));
}

// Calls still queued when the API stops must not run on it. The first check shows that such a call
// does run on a started API, so the second cannot pass by accident.
TEST_F(ContactsServerApiTest, AStoppedApiSwallowsQueuedCalls)
{
    EXPECT_TRUE(queuedCallRuns(api_.get()));
    // TearDown stops the API a second time after this, so deInitialize() has to tolerate being
    // repeated.
    api_->deInitialize();
    EXPECT_FALSE(queuedCallRuns(api_.get()));
}
