/*
 * Drives a group-chat API that sits between a connection and a storage of cached requests, and
 * checks what it emits, stores and sends. Every API signal the fixture connects is recorded as one
 * short text, so a test compares lists of texts. Tests on the connection without socket emit its
 * results by hand, with a row's id as the opaque where a cached row is behind the request; the
 * others let a scripted loopback peer answer. The connection must exist and be initialized before
 * the API is created, and the API goes first at the end.
 */
#include "client-core/core/network/frontconnectionfixture.h"

#include "core/api/groupchatserverapi.h"
#include "peers/frontpeercursor.h"
#include "peers/frontpeermessagebytes.h"
#include "support/cachedrequeststestdatabase.h"

#include <QCoreApplication>

#include <memory>

namespace {

// These four codes share the upper half 0x40000010 and differ in the lower one: 1, 4, 7 and 0x11.
// The tests treat them as the connection's own failures, which leave an invite or mute row in the
// storage, unlike a server's refusal.
constexpr quint64 kGcDup = 0x4000001000000001ull;
constexpr quint64 kGcDropped = 0x4000001000000004ull;
constexpr quint64 kGcTimedOut = 0x4000001000000007ull;
constexpr quint64 kGcWrongState = 0x4000001000000011ull;

// The category fills the upper 32 bits and the code the lower ones: gcCode(0x40000002, 41) gives
// 0x4000000200000029. The category is widened before the shift, because shifting a 32-bit value by
// 32 is undefined.
constexpr quint64 gcCode(quint32 category, quint32 code)
{
    return (quint64(category) << 32) | code;
}
constexpr quint64 kGcNotAllowed = gcCode(0x40000001, 20);
constexpr quint64 kGcNotFound = gcCode(0x40000002, 27);
constexpr quint64 kGcPrivileges = gcCode(0x40000002, 41);
constexpr quint64 kGcLastAdmin = gcCode(0x40000002, 42);
constexpr quint64 kGcS55 = gcCode(0x40000002, 55);
constexpr quint64 kGcS56 = gcCode(0x40000002, 56);
constexpr quint64 kGcS57 = gcCode(0x40000002, 57);
// A code that gets no special treatment: a deletion refused with it keeps its row, and for
// whichUrl it reads 7, the same as gcLink(6).
constexpr quint64 kGcOther = gcCode(0x40000002, 999);
// The category is part of the code's meaning, so equal or similar numbers in two categories must
// not be merged. For the comments signal gcLink(5) gives 5 while kGcS55 gives 4; for createOrJoin
// it is the other way round.
constexpr quint64 gcLink(quint32 code)
{
    return gcCode(0x40000020, code);
}

const char* const kGcConnection = "groupchatserverapi_test";

// The API over a cached-requests storage on a database of its own, with
// either a connection without socket on the test's thread (signals emitted by
// the test reach the API directly) or a connection to the loopback peer.
class GroupChatServerApiTest : public FrontConnectionFixture
{
protected:
    // Opens the storage alone. Each test picks its connection and creates the API itself, so it
    // can still change timeouts_ or log in before the API exists.
    void SetUp() override
    {
        storage_ = cachedRequests_.open();
        ASSERT_TRUE(storage_);
    }
    // Takes things down against the order of dependency: the API while its connection and storage
    // are still there, then the local connection, and the storage and its database last. A
    // connection to the peer is left alone here, ahead of the base fixture's own TearDown.
    void TearDown() override
    {
        if (api_)
            api_->deInitialize();
        api_.reset();
        if (local_ && connection_) {
            connection_->deInitialize();
            connection_.reset();
        }
        // deleteLater() takes effect only when its event is delivered, and no event loop need run
        // any more at this point. Sending the events for all receivers (nullptr) finishes such
        // deletions before the storage goes away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FrontConnectionFixture::TearDown();
        storage_.reset();
        cachedRequests_.close();
    }

    // The time-outs are handed over before initialize(), so a test that wants others sets
    // timeouts_ before it calls this. An ASSERT that fails in here leaves only this helper, not
    // the test that called it.
    void useLocalConnection()
    {
        local_ = true;
        connection_ = std::make_shared<FrontTestableConnection>(nullptr, nullptr, nullptr);
        connection_->setRequestTimeouts(timeouts_);
        ASSERT_TRUE(connection_->initialize());
    }
    // Needs connection_ and storage_ in place, with the connection already initialized, or
    // initialize() fails. The recorder is attached first, so signals emitted during initialize()
    // are recorded as well. A test may call it again after resetting api_, which plays a restart
    // on the same storage.
    void createApi()
    {
        api_ = std::make_shared<GroupChatServerAPI>(nullptr, connection_, storage_);
        recordApi(api_.get());
        ASSERT_TRUE(api_->initialize());
    }
    // Publishes both states at once, without any handshake. With an API already created, the
    // cached rows are requested again before this returns, so a test may check pending() on the
    // next line.
    void logInLocally() { connection_->publishStates(FrontendConnection::LoggedIn, FrontendConnection::Online); }

    // Writes each signal as its name and arguments joined by colons, with enums as plain numbers:
    // a close result 2 for opaque 5 reads "close:5:2". A changed enum value therefore changes the
    // text. receiver_ is the context object, so the lambdas run on its thread and end when it is
    // destroyed.
    void recordApi(GroupChatServerAPI* a)
    {
        using I = GroupChatServerApiInterface;
        const auto n = [](qint64 v) { return QString::number(v); };
        // The slots below capture this lambda and n by value, since they outlive recordApi(); a
        // capture by reference would dangle as soon as the function returns.
        const auto e = [this](const QString& what) { apiEvents_ << what; };
        QObject::connect(a, &I::callbackNewSingleChatResult, &receiver_,
                         [=](qint64 l, qint64 s, CoreApi::NewChatResult r, qint64 h, const QByteArray& svc) {
                             e("single:" + n(l) + ":" + n(s) + ":" + n(r) + ":" + n(h) + ":" + QString::fromUtf8(svc));
                         });
        QObject::connect(a, &I::callbackCreateGroupChatV3Result, &receiver_,
                         [=](qint64 l, qint64 g, CoreApi::NewChatResult r) { e("created:" + n(l) + ":" + n(g) + ":" + n(r)); });
        // The second field is the id of the cached row the answer belongs to, or 0 when that row
        // is gone; the third is the chat.
        QObject::connect(a, &I::callbackGetGroupChatInfoV4Result, &receiver_,
                         [=](GroupChatInfoResult r, qint64 cached, qint64 id, const GetGroupChatResultParamsV4& p) {
                             e("info:" + n(int(r)) + ":" + n(cached) + ":" + n(id) + ":" + QString::fromUtf8(p.chatName));
                         });
        QObject::connect(a, &I::callbackCheckAndGetChatInfoIfChangedResult, &receiver_,
                         [=](GroupChatInfoResult r, quint64 o, uchar f, const CheckAndGetChatInfoIfChangedResultParams&) {
                             e("changed:" + n(int(r)) + ":" + n(qint64(o)) + ":" + n(f));
                         });
        QObject::connect(a, &I::callbackGetLinkedChatInfoByUrlResult, &receiver_,
                         [=](GetLinkedChatInfoByUrlResult r, qint64 id, const ChatInfoParams&) {
                             e("linked:" + n(int(r)) + ":" + n(id));
                         });
        QObject::connect(a, &I::callbackGetChatCommentsInfoByUrlResult, &receiver_,
                         [=](GetLinkedChatInfoByUrlResult r, quint64 o, qint64 id, const ChatCommentsInfoParams&) {
                             e("comments:" + n(int(r)) + ":" + n(qint64(o)) + ":" + n(id));
                         });
        QObject::connect(a, &I::callbackGetGroupBigAvatarV2Result, &receiver_,
                         [=](GroupChatInfoResult r, qint64 o, qint64 id, const QByteArray& avatar) {
                             e("bigAvatar:" + n(int(r)) + ":" + n(o) + ":" + n(id) + ":" + QString::fromUtf8(avatar));
                         });
        // Makes one slot for each of the four signals that share these arguments; only the leading
        // name differs, as in "name:5:2" and "addUser:5:2". The name is kept as a bare pointer,
        // which holds because string literals live as long as the program.
        const auto update = [=](const char* name) {
            return [=](qint64 l, CoreApi::UpdateChatResult r) { e(QString(name) + ":" + n(l) + ":" + n(r)); };
        };
        QObject::connect(a, &I::callbackUpdateGroupChatNameResult, &receiver_, update("name"));
        QObject::connect(a, &I::callbackUpdateGroupChatAvatarV2Result, &receiver_, update("avatar"));
        QObject::connect(a, &I::callbackAddNewGroupChatUserResult, &receiver_, update("addUser"));
        QObject::connect(a, &I::callbackDeleteGroupChatUserResult, &receiver_, update("deleteUser"));
        QObject::connect(a, &I::callbackSetGroupChatAdminResult, &receiver_,
                         [=](qint64 l, CoreApi::SetAdminResult r) { e("admin:" + n(l) + ":" + n(int(r))); });
        QObject::connect(a, &I::callbackUpdateGroupChatMembersResult, &receiver_,
                         [=](quint64 o, CoreApi::UpdateChatMembersResult r) { e("members:" + n(qint64(o)) + ":" + n(r)); });
        QObject::connect(a, &I::callbackCloseGroupChatResult, &receiver_,
                         [=](qint64 l, CoreApi::CloseChatResult r) { e("close:" + n(l) + ":" + n(int(r))); });
        QObject::connect(a, &I::callbackLeaveGroupChatResult, &receiver_,
                         [=](qint64 l, CoreApi::LeaveChatResult r) { e("leave:" + n(l) + ":" + n(int(r))); });
        QObject::connect(a, &I::callbackGroupChatActivityStatusNotify, &receiver_,
                         [=](qint64 g, const QByteArray& h, CoreApi::ChatActivity s) {
                             e("activity:" + n(g) + ":" + QString::fromUtf8(h) + ":" + n(s));
                         });
        // The ids are joined by commas and the code is written in hex without a prefix, so ids 5
        // and 6 with kGcOther read "userGroups:5,6:40000002000003e7".
        QObject::connect(a, &I::callbackGetUserGroupChatsResult, &receiver_,
                         [=](const QList<quint64>& ids, quint64 code) {
                             QStringList t;
                             for (quint64 id : ids)
                                 t << QString::number(id);
                             e("userGroups:" + t.join(',') + ":" + QString::number(code, 16));
                         });
        // Carries no arguments. The tests against the peer also wait for it after a login, as the
        // sign that the login's own work has been done.
        QObject::connect(a, &I::callbackGroupsScheduled, &receiver_, [=] { e("scheduled"); });
        QObject::connect(a, &I::callbackChatScreenshotTakenResult, &receiver_,
                         [=](qint64 l, CoreApi::ChatScreenshonTakenResult r) { e("screenshot:" + n(l) + ":" + n(r)); });
        QObject::connect(a, &I::callbackJoinUrlResult, &receiver_,
                         [=](qint64 id, I::JoinUrlResult r, const QString& url) { e("joinUrl:" + n(id) + ":" + n(r) + ":" + url); });
        QObject::connect(a, &I::callbackJoinToChatResult, &receiver_,
                         [=](quint64 o, I::JoinToChatResult r) { e("joinToChat:" + n(qint64(o)) + ":" + n(r)); });
        QObject::connect(a, &I::callbackCreateOrJoinNewGroupChatResult, &receiver_,
                         [=](quint64 o, I::CreateOrJoinNewGroupChatResult r, qint64 g) {
                             e("createOrJoin:" + n(qint64(o)) + ":" + n(r) + ":" + n(g));
                         });
        QObject::connect(a, &I::callbackWhichUrlResult, &receiver_,
                         [=](quint64 o, I::WhichUrlResult r, const CoreApi::IVUrlInfo& info) {
                             e("whichUrl:" + n(qint64(o)) + ":" + n(r) + ":" + info.url + ":" + info.ivUrl + ":" + n(info.type));
                         });
        QObject::connect(a, &I::callbackDeleteChatResult, &receiver_,
                         [=](qint64 l, CoreApi::DeleteChatResult r) { e("deleteChat:" + n(l) + ":" + n(int(r))); });
        QObject::connect(a, &I::callbackDeleteChatForAllResult, &receiver_,
                         [=](qint64 l, CoreApi::DeleteChatResult r) { e("deleteForAll:" + n(l) + ":" + n(int(r))); });
    }
    // Empties the record as it reads it, so each expectation covers just the events since the
    // previous call. Calling it without using the result discards what came before.
    QStringList takeApiEvents()
    {
        QStringList taken = apiEvents_;
        apiEvents_.clear();
        return taken;
    }
    // Reads the storage itself, not the API's memory, and so shows what would survive a restart.
    // Without rows the list is empty, and .value(0) on it gives 0.
    QList<qint64> rowIds(CachedRequestTags tag)
    {
        QList<qint64> ids;
        for (const CachedRequest& row : storage_->getRequestsByTag(tag))
            ids << row.id;
        return ids;
    }
    // Tells whether the connection still has a watchdog for this opaque, that is, an open request.
    // A local connection lives on the test's thread and is asked directly; otherwise the question
    // goes through onConnection(). That call must have finished the lambda when it returns, since
    // the lambda writes to a local variable by reference.
    bool pending(quint64 opaque)
    {
        bool found = false;
        if (local_)
            return connection_->hasWatchDog(opaque);
        onConnection([&] { found = connection_->hasWatchDog(opaque); });
        return found;
    }

    // Declared before the storage and the API, so it is destroyed after both: members go in
    // reverse order of declaration.
    CachedRequestsTestDatabase cachedRequests_{QString::fromLatin1(kGcConnection)};
    std::shared_ptr<LocalCachedRequestsStorage> storage_;
    std::shared_ptr<GroupChatServerAPI> api_;
    // Set by useLocalConnection() alone. It decides how pending() asks the connection and whether
    // TearDown() takes the connection down here.
    bool local_ = false;
    QStringList apiEvents_;
};

}  // namespace

// --- conversion of the connection's results -------------------------------------

TEST_F(GroupChatServerApiTest, ResultCodesAreConvertedAsTheTableSays)
{
    useLocalConnection();
    createApi();
    FrontendConnection* c = connection_.get();
    using F = FrontendConnectionInterface;
    // Each emitter fixes every argument but the code: 5 is the opaque, 6 and 7 are ids. The
    // distinct numbers show in the expected text which argument landed in which field, as in
    // "single:5:6:0:7:svc".
    const auto single = [c](quint64 code) { emit c->callbackNewSingleChatResult(5, code, 6, 7, "svc"); };
    const auto created = [c](quint64 code) { emit c->callbackNewGroupChatV4Result(5, code, 6); };
    // For the signals that carry nothing but an opaque and a code. It takes a pointer to the
    // signal and returns an emitter, so one lambda serves a whole group of rows.
    const auto plain = [c](void (F::*signal)(quint64, quint64)) {
        return [c, signal](quint64 code) { emit(c->*signal)(5, code); };
    };
    const auto changed = [c](quint64 code) { emit c->callbackCheckAndGetChatInfoIfChangedResult(5, code, 3, {}); };
    const auto avatar = [c](quint64 code) { emit c->callbackGetGroupAvatarV2Result(5, code, 6, "A"); };
    const auto linked = [c](quint64 code) { emit c->callbackGetLinkedChatInfoByUrlResult(5, code, 6, {}); };
    const auto comments = [c](quint64 code) { emit c->callbackGetChatCommentsInfoResult(5, code, 6, {}); };
    const auto orCreate = [c](quint64 code) { emit c->callbackCreateOrJoinNewGroupChatResult(5, code, 6); };
    // The address is passed with every code, yet the expected texts hold it on success only: the
    // API has to drop it on a failure. The report names the chat, 6, and not the opaque, 5.
    const auto joinUrl = [c](quint64 code) { emit c->callbackGetShortUrlToChatResult(5, code, 6, "https://z.example/j"); };
    // The kind 2 and the address go along with failures too; the expected texts then show a kind
    // of 0 and no address.
    const auto which = [c](quint64 code) { emit c->callbackWhichUrlResult(5, code, 2, "https://z.example/w"); };
    // The same code converts differently from signal to signal, so the conversions can't be folded
    // into one. kGcTimedOut is 2 for single, 1 for created and 3 for close. For changed it gives
    // no result but "scheduled", and for the avatar it gives nothing at all.
    const struct
    {
        std::function<void(quint64)> emitResult;
        quint64 code;
        QString expected;  // empty: nothing is emitted
    } rows[] = {
        {single, 0, "single:5:6:0:7:svc"},
        {single, kGcDropped, "single:5:6:2:7:svc"},
        {single, kGcTimedOut, "single:5:6:2:7:svc"},
        {single, kGcWrongState, "single:5:6:2:7:svc"},
        {single, kGcOther, "single:5:6:1:7:svc"},
        {created, 0, "created:5:6:0"},
        {created, kGcDropped, "created:5:6:2"},
        {created, kGcWrongState, "created:5:6:2"},
        // A time-out of the creation is no network failure.
        {created, kGcTimedOut, "created:5:6:1"},
        {plain(&F::callbackCloseGroupChatResult), 0, "close:5:0"},
        {plain(&F::callbackCloseGroupChatResult), kGcPrivileges, "close:5:2"},
        {plain(&F::callbackCloseGroupChatResult), kGcDropped, "close:5:4"},
        {plain(&F::callbackCloseGroupChatResult), kGcTimedOut, "close:5:3"},
        {plain(&F::callbackUnsubscribeGroupChatResult), 0, "leave:5:0"},
        {plain(&F::callbackUnsubscribeGroupChatResult), kGcLastAdmin, "leave:5:2"},
        {plain(&F::callbackUnsubscribeGroupChatResult), kGcWrongState, "leave:5:4"},
        {plain(&F::callbackUnsubscribeGroupChatResult), kGcPrivileges, "leave:5:3"},
        {plain(&F::callbackSetGroupChatAdminResult), 0, "admin:5:0"},
        {plain(&F::callbackSetGroupChatAdminResult), kGcPrivileges, "admin:5:3"},
        {plain(&F::callbackSetGroupChatAdminResult), kGcWrongState, "admin:5:6"},
        {plain(&F::callbackSetGroupChatAdminResult), kGcTimedOut, "admin:5:5"},
        {plain(&F::callbackUpdateGroupChatMembersResult), 0, "members:5:0"},
        {plain(&F::callbackUpdateGroupChatMembersResult), kGcPrivileges, "members:5:3"},
        {plain(&F::callbackUpdateGroupChatMembersResult), kGcTimedOut, "members:5:5"},
        {plain(&F::callbackUpdateGroupChatMembersResult), kGcOther, "members:5:4"},
        {plain(&F::callbackUpdateGroupChatNameResult), 0, "name:5:0"},
        {plain(&F::callbackUpdateGroupChatNameResult), kGcPrivileges, "name:5:2"},
        {plain(&F::callbackUpdateGroupChatNameResult), kGcDup, "name:5:5"},
        {plain(&F::callbackUpdateGroupChatNameResult), kGcDropped, "name:5:4"},
        {plain(&F::callbackUpdateGroupChatNameResult), kGcTimedOut, "name:5:3"},
        {plain(&F::callbackUpdateGroupChatAvatarV2Result), kGcWrongState, "avatar:5:4"},
        {plain(&F::callbackAddNewGroupChatUserResult), kGcPrivileges, "addUser:5:2"},
        {plain(&F::callbackExcludeGroupChatUserResult), kGcOther, "deleteUser:5:3"},
        {changed, kGcDup, ""},
        {changed, kGcDropped, ""},
        {changed, kGcWrongState, ""},
        {changed, kGcTimedOut, "scheduled"},
        {changed, 0, "changed:0:5:3"},
        {changed, kGcNotFound, "changed:1:5:3"},
        {changed, kGcNotAllowed, "changed:2:5:3"},
        {changed, kGcOther, "changed:3:5:3"},
        {avatar, kGcDup, ""},
        {avatar, kGcDropped, ""},
        {avatar, kGcTimedOut, ""},
        {avatar, kGcWrongState, ""},
        {avatar, 0, "bigAvatar:0:5:6:A"},
        {avatar, kGcNotFound, "bigAvatar:1:5:6:A"},
        {avatar, kGcNotAllowed, "bigAvatar:2:5:6:A"},
        {linked, 0, "linked:0:6"},
        {linked, kGcNotAllowed, "linked:1:6"},
        {linked, gcLink(1), "linked:2:6"},
        {linked, kGcTimedOut, "linked:3:6"},
        {linked, kGcS56, "linked:3:6"},
        {linked, kGcS55, "linked:4:6"},
        {linked, gcLink(5), "linked:4:6"},
        {linked, gcLink(2), "linked:5:6"},
        {comments, 0, "comments:0:5:6"},
        {comments, kGcNotAllowed, "comments:1:5:6"},
        {comments, kGcS57, "comments:2:5:6"},
        {comments, kGcWrongState, "comments:3:5:6"},
        {comments, kGcS55, "comments:4:5:6"},
        {comments, gcLink(5), "comments:5:5:6"},
        {orCreate, 0, "createOrJoin:5:0:6"},
        {orCreate, kGcNotAllowed, "createOrJoin:5:1:6"},
        {orCreate, gcLink(1), "createOrJoin:5:2:6"},
        {orCreate, kGcS56, "createOrJoin:5:3:6"},
        {orCreate, kGcDropped, "createOrJoin:5:3:6"},
        {orCreate, gcLink(5), "createOrJoin:5:4:6"},
        {orCreate, kGcS55, "createOrJoin:5:5:6"},
        {plain(&F::callbackJoinToChatResult), 0, "joinToChat:5:0"},
        {plain(&F::callbackJoinToChatResult), gcLink(1), "joinToChat:5:1"},
        {plain(&F::callbackJoinToChatResult), kGcTimedOut, "joinToChat:5:2"},
        {plain(&F::callbackJoinToChatResult), gcLink(2), "joinToChat:5:3"},
        {joinUrl, 0, "joinUrl:6:0:https://z.example/j"},
        {joinUrl, gcLink(1), "joinUrl:6:1:"},
        {joinUrl, gcLink(4), "joinUrl:6:2:"},
        {joinUrl, gcLink(5), "joinUrl:6:3:"},
        {joinUrl, kGcWrongState, "joinUrl:6:4:"},
        {joinUrl, gcLink(2), "joinUrl:6:5:"},
        // Success: the first text empty, the link second, the kind from the answer.
        {which, 0, "whichUrl:5:0::https://z.example/w:2"},
        {which, gcLink(1), "whichUrl:5:1:::0"},
        {which, gcLink(3), "whichUrl:5:3:::0"},
        {which, gcLink(5), "whichUrl:5:5:::0"},
        {which, kGcDropped, "whichUrl:5:6:::0"},
        {which, gcLink(6), "whichUrl:5:7:::0"},
        {which, kGcOther, "whichUrl:5:7:::0"},
    };
    for (const auto& row : rows) {
        takeApiEvents();
        row.emitResult(row.code);
        // An empty text has to become an empty list: a list holding one empty string has size 1
        // and would not equal "no events".
        const QStringList expected = row.expected.isEmpty() ? QStringList() : QStringList({row.expected});
        EXPECT_EQ(takeApiEvents(), expected) << row.expected.toStdString() << " code " << std::hex << row.code;
    }
}

// The chat's activity is passed on as the number it came as, even one as large as 65534, with the
// chat put before the member. The group list keeps its ids although the code beside them is a
// failure, so the receiver has to look at the code.
TEST_F(GroupChatServerApiTest, NotificationsAndTheGroupListPassUnchanged)
{
    useLocalConnection();
    createApi();
    emit connection_->callbackGroupChatActivityStatusChanged("member", 808, 65534);
    emit connection_->callbackGetUserGroupChatsResult(3, kGcOther, {5, 6});
    EXPECT_EQ(takeApiEvents(), QStringList({"activity:808:member:65534", "userGroups:5,6:" + frontHex(kGcOther)}));
}

// --- the schedule of group-chat information ----------------------------------------

TEST_F(GroupChatServerApiTest, SchedulingKeepsTheFirstRowOfAChatAndRemovesItsDuplicates)
{
    useLocalConnection();
    createApi();
    // True until a schedule has been made, and false from then on, even when the schedule was
    // empty.
    ASSERT_TRUE(api_->fetchUserGroupChatsAtLogin());
    // Each entry first gets a row of its own, with ids r, r+1 and r+2; then the second row of chat
    // 7 goes. That leaves r for chat 7 and r+2 for chat 9, and the gap shows that the earlier row
    // was the one kept.
    api_->scheduleGroupChatInfoRequests({7, 7, 9});
    const QList<CachedRequest> rows = storage_->getRequestsByTag(CachedGroupChatInfoRequest);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].request, QByteArray("7"));
    EXPECT_EQ(rows[1].request, QByteArray("9"));
    // The second row of chat 7 was the one removed.
    EXPECT_EQ(rows[1].id, rows[0].id + 2);
    // The schedule in memory is keyed by row id, not by chat, and must match the rows left in the
    // storage.
    EXPECT_EQ(api_->scheduledInfoRequests().keys(), QList<qint64>({rows[0].id, rows[1].id}));
    EXPECT_FALSE(api_->fetchUserGroupChatsAtLogin());
    // One signal for the whole call, however many chats it was given.
    EXPECT_EQ(takeApiEvents(), QStringList({"scheduled"}));
}

TEST_F(GroupChatServerApiTest, AnEmptyScheduleStillRebuildsFromTheStorageAndAnnouncesIt)
{
    useLocalConnection();
    createApi();
    // Added straight to the storage, past the API, so the schedule can know the row only by
    // reading the storage again. The text "12" comes back as the number 12, in a pair with the
    // row's id.
    const qint64 row = storage_->addNewRequest(CachedGroupChatInfoRequest, "12");
    api_->scheduleGroupChatInfoRequests({});
    EXPECT_FALSE(api_->fetchUserGroupChatsAtLogin());
    EXPECT_EQ(api_->scheduledInfoRequests().value(row), qMakePair(row, qint64(12)));
    EXPECT_EQ(takeApiEvents(), QStringList({"scheduled"}));
}

TEST_F(GroupChatServerApiTest, TheWalkDropsSkippedChatsAndRequestsOneChatPerCall)
{
    useLocalConnection();
    // The connection is logged in before the API exists, so requests go out at once and no later
    // change of state is involved.
    logInLocally();
    createApi();
    api_->scheduleGroupChatInfoRequests({7, 9, 11});
    const QList<qint64> rows = rowIds(CachedGroupChatInfoRequest);
    ASSERT_EQ(rows.size(), 3);
    // The list names chats to skip. Chat 7 loses its row and its place in the schedule without
    // being asked for; chat 9 is requested with its row's id as the opaque; chat 11 waits for a
    // later call.
    api_->sendPendingGroupChatInfoRequests({7});
    EXPECT_EQ(rowIds(CachedGroupChatInfoRequest), QList<qint64>({rows[1], rows[2]}));
    EXPECT_FALSE(api_->scheduledInfoRequests().contains(rows[0]));
    EXPECT_TRUE(pending(quint64(rows[1])));
    EXPECT_FALSE(pending(quint64(rows[2])));
    EXPECT_EQ(connection_->watchDogCount(), 1);
    // Asked again before the answer: nothing more goes out.
    api_->sendPendingGroupChatInfoRequests({});
    // A direct request under the opaque already in flight must not open a second one, so the count
    // of watchdogs stays at 1.
    api_->requestGetGroupChatInfoV4(9, quint64(rows[1]));
    EXPECT_EQ(connection_->watchDogCount(), 1);
    EXPECT_TRUE(takeApiEvents().endsWith("scheduled"));
}

// Answers are emitted by hand with the row's id as the opaque, which is how the API finds the row
// again. Every answer, good or bad, is followed by "scheduled", the cue to go on with the next
// chat.
TEST_F(GroupChatServerApiTest, AnAnswerCarriesItsRowWhileTheRowExistsAndIsFollowedByTheScheduleSignal)
{
    useLocalConnection();
    logInLocally();
    createApi();
    api_->scheduleGroupChatInfoRequests({7, 9});
    const QList<qint64> rows = rowIds(CachedGroupChatInfoRequest);
    api_->sendPendingGroupChatInfoRequests({});
    takeApiEvents();
    GetGroupChatResultParamsV4 params;
    params.chatName = "Seven";
    emit connection_->callbackGetGroupChatV4Result(quint64(rows[0]), 0, 7, params);
    EXPECT_EQ(takeApiEvents(), QStringList({"info:0:" + QString::number(rows[0]) + ":7:Seven", "scheduled"}));
    // The answer ends the request in memory although the row is still stored; otherwise the walk
    // would go on waiting for it.
    EXPECT_TRUE(api_->inFlightInfoRequests().isEmpty());
    // The row stays until the model removes it; an answer after that has
    // no row.
    EXPECT_EQ(rowIds(CachedGroupChatInfoRequest).size(), 2);
    EXPECT_TRUE(api_->removeCachedRequest(rows[0]));
    // Row 0 has just been removed, so its late answer reads 0 in the row's field. Chat 9 was not
    // asked for by the single walk above, and it is answered twice, yet both answers carry its
    // row: what counts is that the row exists, not that a request is in flight.
    emit connection_->callbackGetGroupChatV4Result(quint64(rows[0]), kGcNotFound, 7, params);
    emit connection_->callbackGetGroupChatV4Result(quint64(rows[1]), kGcNotAllowed, 9, params);
    emit connection_->callbackGetGroupChatV4Result(quint64(rows[1]), kGcOther, 9, params);
    EXPECT_EQ(takeApiEvents(), QStringList({"info:1:0:7:Seven", "scheduled", "info:2:" + QString::number(rows[1]) + ":9:Seven",
                                            "scheduled", "info:3:" + QString::number(rows[1]) + ":9:Seven", "scheduled"}));
}

TEST_F(GroupChatServerApiTest, ATimeOutOnlyAnnouncesTheScheduleAndTheWalkGoesOnWithTheNextChat)
{
    // Set before the connection is made, because useLocalConnection() hands the time-outs over
    // just once. Here the connection's own watchdog ends the request; no code is emitted by hand.
    timeouts_.command = 60;
    useLocalConnection();
    logInLocally();
    createApi();
    api_->scheduleGroupChatInfoRequests({7, 9});
    const QList<qint64> rows = rowIds(CachedGroupChatInfoRequest);
    api_->sendPendingGroupChatInfoRequests({});
    takeApiEvents();
    ASSERT_TRUE(frontWaitUntil([&] { return !apiEvents_.isEmpty(); }, 3000));
    EXPECT_EQ(takeApiEvents(), QStringList({"scheduled"}));
    // The failed request left the schedule (its row stays for the next
    // login), so the next walk asks for the next chat.
    EXPECT_FALSE(api_->inFlightInfoRequests().contains(rows[0]));
    // Memory and storage part ways here: the schedule forgets the row while the storage keeps it.
    // Were it still scheduled, the next walk would ask for chat 7 again instead of moving on to
    // chat 9.
    EXPECT_FALSE(api_->scheduledInfoRequests().contains(rows[0]));
    EXPECT_EQ(rowIds(CachedGroupChatInfoRequest), rows);
    api_->sendPendingGroupChatInfoRequests({});
    EXPECT_TRUE(pending(quint64(rows[1])));
}

TEST_F(GroupChatServerApiTest, ARefusalWhileNotLoggedInAnnouncesNothing)
{
    useLocalConnection();
    createApi();
    api_->scheduleGroupChatInfoRequests({7});
    const qint64 row = rowIds(CachedGroupChatInfoRequest).value(0);
    takeApiEvents();
    // The connection refuses the request at once, since nobody is logged in. Unlike a time-out,
    // this gives no "scheduled" and leaves nothing in flight.
    api_->sendPendingGroupChatInfoRequests({});
    EXPECT_TRUE(takeApiEvents().isEmpty());
    EXPECT_FALSE(api_->inFlightInfoRequests().contains(row));
    // At the login the schedule is rebuilt from the storage.
    logInLocally();
    EXPECT_TRUE(api_->scheduledInfoRequests().contains(row));
    EXPECT_TRUE(takeApiEvents().contains("scheduled"));
}

// --- cached requests -----------------------------------------------------------------

TEST_F(GroupChatServerApiTest, DeleteAnswersReportTheLocalChatOnlyOnSuccessAndKeepFailedRows)
{
    useLocalConnection();
    logInLocally();
    createApi();
    // The first argument is the group, the second the local chat that a success reports. The new
    // row's id serves as the opaque, so the row can be found again from the answer.
    api_->requestDeleteChat(55, 101);
    api_->requestDeleteChatForAll(56, 102);
    const qint64 deleteRow = rowIds(CachedDeleteChat).value(0);
    const qint64 forAllRow = rowIds(CachedDeleteChatForAll).value(0);
    EXPECT_TRUE(pending(quint64(deleteRow)));
    EXPECT_TRUE(pending(quint64(forAllRow)));
    // Failures read local chat 0 and result 2, whichever of the two codes came, and the rows stay.
    emit connection_->callbackDeleteGroupChatResult(quint64(deleteRow), kGcOther);
    emit connection_->callbackDeleteChatForAllResult(quint64(forAllRow), kGcDropped);
    EXPECT_EQ(takeApiEvents(), QStringList({"deleteChat:0:2", "deleteForAll:0:2"}));
    EXPECT_EQ(rowIds(CachedDeleteChat), QList<qint64>({deleteRow}));
    // The same opaques are answered a second time, now with success. The local chats 101 and 102
    // are still reported, so a failure must not make the API forget them; only now do the rows go.
    emit connection_->callbackDeleteGroupChatResult(quint64(deleteRow), 0);
    emit connection_->callbackDeleteChatForAllResult(quint64(forAllRow), 0);
    EXPECT_EQ(takeApiEvents(), QStringList({"deleteChat:101:0", "deleteForAll:102:0"}));
    EXPECT_TRUE(rowIds(CachedDeleteChat).isEmpty());
    EXPECT_TRUE(rowIds(CachedDeleteChatForAll).isEmpty());
}

TEST_F(GroupChatServerApiTest, ADeleteAnsweredAfterARestartReportsNoLocalChat)
{
    useLocalConnection();
    createApi();
    // Nobody is logged in yet, so the request leaves a row but stays unsent until the login
    // further down.
    api_->requestDeleteChat(55, 101);
    const qint64 row = rowIds(CachedDeleteChat).value(0);
    // The local chat id is held by the API object and not by the row, so it is lost with api_. The
    // row survives and is sent at the next login under the same opaque, and its success then reads
    // "deleteChat:0:0".
    api_->deInitialize();
    api_.reset();
    takeApiEvents();
    createApi();
    logInLocally();
    EXPECT_TRUE(pending(quint64(row)));
    emit connection_->callbackDeleteGroupChatResult(quint64(row), 0);
    EXPECT_EQ(takeApiEvents().filter("deleteChat"), QStringList({"deleteChat:0:0"}));
    EXPECT_TRUE(rowIds(CachedDeleteChat).isEmpty());
}

TEST_F(GroupChatServerApiTest, ScreenshotNoticesKeepTheirRowUntilTheyAreTaken)
{
    useLocalConnection();
    createApi();
    // Of the three values only 31 comes back in the results, as the first field of
    // "screenshot:31:2".
    api_->cacheRequest({31, 32, "mate"});
    const qint64 row = rowIds(CachedScreenshotTaken).value(0);
    ASSERT_NE(row, 0);
    // Offline: refused at once as a network failure; the row stays.
    EXPECT_EQ(takeApiEvents(), QStringList({"screenshot:31:2"}));
    EXPECT_EQ(rowIds(CachedScreenshotTaken), QList<qint64>({row}));
    // An answer for no notice of this run is dropped.
    emit connection_->callbackScreenshotTakenResult(quint64(row), 0);
    EXPECT_TRUE(takeApiEvents().isEmpty());
    logInLocally();
    EXPECT_TRUE(pending(quint64(row)));
    // A server's refusal gives result 1 and still keeps the row. Invite and mute rows differ here:
    // such an answer removes them.
    emit connection_->callbackScreenshotTakenResult(quint64(row), kGcOther);
    EXPECT_EQ(takeApiEvents().filter("screenshot"), QStringList({"screenshot:31:1"}));
    EXPECT_EQ(rowIds(CachedScreenshotTaken), QList<qint64>({row}));
    connection_->publishStates(FrontendConnection::Idle, FrontendConnection::NotConnected);
    // The answer above was emitted by hand and did not come in through the connection. Cancelling
    // makes sure the row's id is free as an opaque, so that the second login can send the notice
    // under it again.
    connection_->cancelRequests({quint64(row)});
    logInLocally();
    emit connection_->callbackScreenshotTakenResult(quint64(row), 0);
    EXPECT_EQ(takeApiEvents().filter("screenshot"), QStringList({"screenshot:31:0"}));
    EXPECT_TRUE(rowIds(CachedScreenshotTaken).isEmpty());
}

// For these two kinds of row the code decides only between keeping and removing: the connection's
// four failures mean the server may never have seen the request, while any answer of the server
// settles it, a refusal included.
TEST_F(GroupChatServerApiTest, InviteAndMuteRowsLeaveOnAnyServerAnswerButNotOnTheConnectionsOwnFailures)
{
    useLocalConnection();
    logInLocally();
    createApi();
    api_->requestAcceptGroupChatInvite(77);
    api_->requestSetGroupChatMute(78, true);
    const QList<CachedRequest> invites = storage_->getRequestsByTag(CachedAcceptGroupChatInvite);
    ASSERT_EQ(invites.size(), 1);
    // The two kinds store their request differently: the invite as the decimal text "77", the mute
    // as binary, the 64-bit group id followed by one byte for the flag. Rows already stored depend
    // on both forms.
    EXPECT_EQ(invites[0].request, QByteArray("77"));
    const QList<CachedRequest> mutes = storage_->getRequestsByTag(CachedSetGroupChatMute);
    ASSERT_EQ(mutes.size(), 1);
    EXPECT_EQ(mutes[0].request, FrontPeerMessageBytes().i64(78).i8(1).data());
    // All four codes go to the same two rows in turn, so a row wrongly removed by any one of them
    // shows in the sizes below.
    for (quint64 code : {kGcTimedOut, kGcDropped, kGcWrongState, kGcDup}) {
        emit connection_->callbackAcceptGroupChatInviteResult(quint64(invites[0].id), code, 77);
        emit connection_->callbackSetGroupChatMuteResult(quint64(mutes[0].id), code);
    }
    EXPECT_EQ(rowIds(CachedAcceptGroupChatInvite).size(), 1);
    EXPECT_EQ(rowIds(CachedSetGroupChatMute).size(), 1);
    emit connection_->callbackAcceptGroupChatInviteResult(quint64(invites[0].id), kGcPrivileges, 77);
    emit connection_->callbackSetGroupChatMuteResult(quint64(mutes[0].id), kGcPrivileges);
    EXPECT_TRUE(rowIds(CachedAcceptGroupChatInvite).isEmpty());
    EXPECT_TRUE(rowIds(CachedSetGroupChatMute).isEmpty());
    EXPECT_TRUE(takeApiEvents().filter(QRegExp("^(mute|accept)")).isEmpty());
}

// Tries a null connection, a connection not yet initialized and a null storage, each with the rest
// in order, and then the complete set. The uninitialized case has to come before
// connection->initialize(). This connection is a local of the test, so TearDown() does not see it
// and the test ends both objects itself, the API first.
TEST_F(GroupChatServerApiTest, InitializationNeedsBothDependenciesInitialized)
{
    auto connection = std::make_shared<FrontTestableConnection>(nullptr, nullptr, nullptr);
    GroupChatServerAPI withoutConnection(nullptr, nullptr, storage_);
    EXPECT_FALSE(withoutConnection.initialize());
    GroupChatServerAPI uninitialized(nullptr, connection, storage_);
    EXPECT_FALSE(uninitialized.initialize());
    ASSERT_TRUE(connection->initialize());
    GroupChatServerAPI withoutStorage(nullptr, connection, nullptr);
    EXPECT_FALSE(withoutStorage.initialize());
    GroupChatServerAPI ready(nullptr, connection, storage_);
    EXPECT_TRUE(ready.initialize());
    EXPECT_EQ(ready.objectName(), QStringLiteral("GroupChatServerAPI"));
    ready.deInitialize();
    connection->deInitialize();
}

// --- against the loopback peer ------------------------------------------------------

TEST_F(GroupChatServerApiTest, AMuteMadeOfflineIsSentAtTheLoginWithItsRowAndRemovedOnTheServersAnswer)
{
    startServer();
    // The peer answers a command with the same number plus 0x8000, so 0x0B17 becomes 0x8B17. It
    // echoes the opaque, the first 8 bytes of the request, and puts the result code after it;
    // without the right opaque the answer could not be matched to its row.
    server_->peer()->setScript({nullptr, [](FrontPeerSession* session, const FrontPeerPacket& packet) {
                                    if (packet.command != 0x0B17)
                                        return;
                                    FrontPeerCursor cursor(packet.body);
                                    const quint64 opaque = cursor.u64();
                                    session->send(0x8B17,
                                                  FrontPeerMessageBytes().i64(qint64(opaque)).i64(qint64(kGcPrivileges)).data());
                                }});
    createConnection();
    createApi();
    api_->requestSetGroupChatMute(5, true);
    const QList<qint64> rows = rowIds(CachedSetGroupChatMute);
    ASSERT_EQ(rows.size(), 1);
    // Refused at once while offline; the row stays.
    ASSERT_TRUE(frontWaitUntil([&] { return !eventsStartingWith("mute:").isEmpty(); }));
    // The "mute:" events come from the fixture's record of the connection, not from apiEvents_,
    // since recordApi() connects no signal for a mute.
    EXPECT_EQ(eventsStartingWith("mute:"),
              QStringList({"mute:" + frontHex(quint64(rows[0])) + ":" + frontHex(kGcWrongState)}));
    // Leaves time for the refusal to reach the API. Checked at once, the row could still be there
    // merely because nothing had been handled yet.
    QTest::qWait(20);
    EXPECT_EQ(rowIds(CachedSetGroupChatMute), rows);

    connectAndWaitForTls();
    goLoggedIn();
    // The peer answers with kGcPrivileges, so the row goes although the server refused the mute.
    ASSERT_TRUE(frontWaitUntil([&] { return rowIds(CachedSetGroupChatMute).isEmpty(); }, 3000));
    const QList<FrontPeerPacket> sent = server_->peer()->lastSession()->receivedWithCommand(0x0B17);
    ASSERT_EQ(sent.size(), 1);
    // The row's id is the opaque on the wire, followed by the group 5 and the flag 1. The API adds
    // only the opaque to what the row holds.
    EXPECT_EQ(sent[0].body, FrontPeerMessageBytes().i64(rows[0]).i64(5).i8(1).data());
}

// A deletion the server refuses for lack of the right, or because the group
// is not there or not the user's, is refused again at every login: it is
// dropped. A busy server's refusal, the connection's own failures and any
// code of no stated meaning may pass later: sent again.
TEST_F(GroupChatServerApiTest, ADeletionRefusedForLackOfTheRightIsNotSentAgainAtTheNextLogin)
{
    struct Case
    {
        quint64 code;
        // Whether the row outlives this answer and is sent again at the next login.
        bool kept;
    };
    // Four of the seven are kept. The success is in the list as well, since it removes the row
    // just as a final refusal does. kGcTimedOut arrives here as a code from the peer, not from a
    // watchdog.
    const QList<Case> codes = {
        {kGcPrivileges, false}, {kGcNotFound, false}, {0, false},         {kGcOther, true},
        {kGcNotAllowed, true},  {kGcLastAdmin, true}, {kGcTimedOut, true},
    };
    // By group id: 6x deleted for the user, 7x for all, each with every code.
    QHash<qint64, Case> cases;
    QList<qint64> groupIds;
    // Gives ids 61 to 67 and 71 to 77, so the last digit picks the code: 62 and 72 are answered
    // with kGcNotFound, 65 and 75 with kGcNotAllowed.
    for (const qint64 base : {60, 70}) {
        for (int i = 0; i < codes.size(); ++i) {
            groupIds << base + 1 + i;
            cases.insert(base + 1 + i, codes[i]);
        }
    }
    startServer();
    // The script holds a copy of the cases and picks its answer by the group id, the second 8
    // bytes of the request. It doesn't depend on the order of arrival, and a group it doesn't know
    // gets no answer.
    server_->peer()->setScript({nullptr, [cases](FrontPeerSession* session, const FrontPeerPacket& packet) {
                                    if (packet.command != 0x0C0A && packet.command != 0x0861)
                                        return;
                                    FrontPeerCursor cursor(packet.body);
                                    const quint64 opaque = cursor.u64();
                                    const qint64 groupId = qint64(cursor.u64());
                                    if (cases.contains(groupId)) {
                                        session->send(packet.command | 0x8000,
                                                      FrontPeerMessageBytes()
                                                          .i64(qint64(opaque))
                                                          .i64(qint64(cases.value(groupId).code))
                                                          .data());
                                    }
                                }});
    createConnection();
    createApi();
    connectAndWaitForTls();
    goLoggedIn();
    // The login's own events have to be out of the way first, because the wait below counts the
    // events and expects exactly one per deletion.
    ASSERT_TRUE(frontWaitUntil([&] { return apiEvents_.contains("scheduled"); }));
    takeApiEvents();
    // Only a success names its chat; every failure reads (0, 2).
    QStringList answers;
    QList<qint64> expected;
    for (const qint64 groupId : groupIds) {
        const Case& c = cases.value(groupId);
        const bool own = groupId < 70;
        if (own)
            api_->requestDeleteChat(groupId, groupId + 100);
        else
            api_->requestDeleteChatForAll(groupId, groupId + 100);
        // Group 61 succeeds and reads "deleteChat:161:0", group 62 fails and reads
        // "deleteChat:0:2", and group 71 reads "deleteForAll:171:0".
        answers << QStringLiteral("%1:%2:%3")
                       .arg(own ? QStringLiteral("deleteChat") : QStringLiteral("deleteForAll"))
                       .arg(c.code == 0 ? groupId + 100 : 0)
                       .arg(c.code == 0 ? 0 : 2);
        // Ends as 64 to 67 and then 74 to 77. This is also the order of sending at the next login:
        // the user's own deletions first, then those for all.
        if (c.kept)
            expected << groupId;
    }
    ASSERT_TRUE(frontWaitUntil([&] { return apiEvents_.size() == answers.size(); }, 5000)) << apiEvents_.join(' ').toStdString();
    EXPECT_EQ(takeApiEvents(), answers);
    const QList<qint64> keptForUser = rowIds(CachedDeleteChat);
    const QList<qint64> keptForAll = rowIds(CachedDeleteChatForAll);
    EXPECT_EQ(keptForUser.size(), 4);
    EXPECT_EQ(keptForAll.size(), 4);

    // Clears the record before the session is closed, so the "state:0" waited for below can only
    // be the new disconnection and not an older one.
    clearEvents();
    server_->peer()->lastSession()->close();
    ASSERT_TRUE(frontWaitUntil([&] { return indexOf("state:0") >= 0; }));
    post("disconnectAndStopTrying");
    connectAndWaitForTls();
    // Taken after the second connection is up, so it is the new session and holds none of the
    // first login's packets.
    FrontPeerSession* session = server_->peer()->lastSession();
    goLoggedIn();
    // The group ids of the deletions the login sent, in their order; the
    // last row goes last.
    const auto sentAgain = [session] {
        QList<qint64> ids;
        for (const FrontPeerPacket& packet : frontRequestsReceived(session)) {
            if (packet.command != 0x0C0A && packet.command != 0x0861)
                continue;
            FrontPeerCursor cursor(packet.body);
            cursor.u64();  // the opaque
            ids << qint64(cursor.u64());
        }
        return ids;
    };
    // Waits for the last expected group, 77. As the rows go out in order, all earlier ones have
    // arrived by then, and the comparison of the whole list finds both a lost deletion and one
    // that should have been dropped.
    ASSERT_TRUE(frontWaitUntil([&] { return sentAgain().contains(expected.last()); }, 5000));
    EXPECT_EQ(sentAgain(), expected);
    // The peer gives the same groups the same codes as before, so a second refusal must not remove
    // the rows either.
    EXPECT_EQ(rowIds(CachedDeleteChat), keptForUser);
    EXPECT_EQ(rowIds(CachedDeleteChatForAll), keptForAll);
}

TEST_F(GroupChatServerApiTest, ALeaveWhileTheChatsAvatarIsFetchedIsNotRefusedAndEachAnswerCarriesItsOpaque)
{
    startServer();
    // The avatar answer is held back until the leave has been answered.
    auto heldAvatar = std::make_shared<quint64>(0);
    server_->peer()->setScript({nullptr, [heldAvatar](FrontPeerSession* session, const FrontPeerPacket& packet) {
                                    FrontPeerCursor cursor(packet.body);
                                    if (packet.command == 0x0B0D) {
                                        *heldAvatar = cursor.u64();
                                        return;
                                    }
                                    if (packet.command != 0x0B07)
                                        return;
                                    const quint64 opaque = cursor.u64();
                                    session->send(0x8B07, FrontPeerMessageBytes().i64(qint64(opaque)).i64(0).data());
                                    // The avatar answer has a different form: an envelope with the
                                    // opaque, and inside it the code 0, the chat 700 and the
                                    // picture's bytes.
                                    session->send(0x8B0D, FrontPeerPacket::envelopeBody(
                                                              *heldAvatar, -1,
                                                              FrontPeerMessageBytes().i64(0).i64(700).bytes("IMG").data()));
                                }});
    createConnection();
    createApi();
    connectAndWaitForTls();
    goLoggedIn();
    ASSERT_TRUE(frontWaitUntil([&] { return apiEvents_.contains("scheduled"); }));
    FrontPeerSession* session = server_->peer()->lastSession();
    takeApiEvents();

    // Each under the opaque its caller drew for it, sent as it is.
    api_->requestGroupAvatarV2(700, 5);
    api_->requestUnsubscribeGroupChat(700, 6);
    ASSERT_TRUE(frontWaitUntil([&] { return apiEvents_.size() >= 2; }, 3000)) << apiEvents_.join(' ').toStdString();
    // Gives a surplus event time to arrive, since the wait above is content with two.
    QTest::qWait(20);
    EXPECT_EQ(takeApiEvents(), QStringList({"leave:6:0", "bigAvatar:0:5:700:IMG"}));
    EXPECT_EQ(session->receivedWithCommand(0x0B07).value(0).body, FrontPeerMessageBytes().i64(6).i64(700).data());
    const QList<FrontPeerPacket> fetches = session->receivedWithCommand(0x0B0D);
    ASSERT_EQ(fetches.size(), 1);
    FrontPeerCursor fetch(fetches[0].body);
    EXPECT_EQ(fetch.u64(), 5u);
    EXPECT_EQ(fetch.u64(), 700u);
}

TEST_F(GroupChatServerApiTest, AMuteWithoutAnAnswerKeepsItsRow)
{
    // Set before createConnection(), so that the connection starts with the short time-out. The
    // peer gets no script here and doesn't answer the mute, so the request runs into it.
    timeouts_.command = 100;
    startServer();
    createConnection();
    createApi();
    connectAndWaitForTls();
    goLoggedIn();
    // The login's replay has run.
    ASSERT_TRUE(frontWaitUntil([&] { return apiEvents_.contains("scheduled"); }));
    // Made while logged in, so the mute really goes out. kGcTimedOut below shows that; a mute
    // refused offline would read kGcWrongState.
    api_->requestSetGroupChatMute(5, false);
    const qint64 row = rowIds(CachedSetGroupChatMute).value(0);
    ASSERT_TRUE(frontWaitUntil([&] { return !eventsStartingWith("mute:").isEmpty(); }, 3000));
    EXPECT_EQ(eventsStartingWith("mute:").join(' ').toStdString(),
              ("mute:" + frontHex(quint64(row)) + ":" + frontHex(kGcTimedOut)).toStdString());
    QTest::qWait(20);
    EXPECT_EQ(rowIds(CachedSetGroupChatMute), QList<qint64>({row}));
}

TEST_F(GroupChatServerApiTest, EveryLoginSendsTheCachedRowsAgainInTheirOrderWithTheSameOpaques)
{
    startServer();
    createConnection();
    createApi();
    // Five rows are stored before any login. They are cached in another order than the one
    // expected on the wire.
    api_->requestDeleteChat(55, 101);
    api_->requestDeleteChatForAll(56, 102);
    api_->cacheRequest({31, 32, "mate"});
    api_->requestSetGroupChatMute(5, true);
    api_->requestAcceptGroupChatInvite(77);
    const qint64 deleteRow = rowIds(CachedDeleteChat).value(0);

    // The replay goes by kind of request and not by age: the mute (0x0B17) was cached fourth but
    // goes out second, and the deletion (0x0C0A), cached first, goes out fifth. The list has six
    // commands for five rows, so one of them comes from the login and not from a row.
    const QList<quint16> order = {0x0B15, 0x0B17, 0x0C0C, 0x0B16, 0x0C0A, 0x0861};
    // The second round shows that sending a row doesn't use it up: with no answer from the server,
    // the same rows go out again, in the same order.
    for (int login = 1; login <= 2; ++login) {
        connectAndWaitForTls();
        FrontPeerSession* session = server_->peer()->lastSession();
        goLoggedIn();
        ASSERT_TRUE(frontWaitUntil([&] { return frontRequestsReceived(session).size() >= order.size(); }, 30000))
            << login;
        QList<quint16> commands;
        for (const FrontPeerPacket& packet : frontRequestsReceived(session))
            commands << packet.command;
        EXPECT_EQ(commands, order) << login;
        // The opaque equals the row's id in both rounds, so an answer finds its row whichever
        // login sent the request.
        FrontPeerCursor cursor(session->receivedWithCommand(0x0C0A).value(0).body);
        EXPECT_EQ(cursor.u64(), quint64(deleteRow)) << login;
        // The connection goes down with every request open.
        clearEvents();
        session->close();
        ASSERT_TRUE(frontWaitUntil([&] { return indexOf("state:0") >= 0; })) << login;
        post("disconnectAndStopTrying");
        // The open deletion fails once as the connection goes down. Waiting for this keeps the
        // failure out of the next round, which uses the same opaque again. The count starts at
        // zero because the record was cleared just before the session was closed.
        ASSERT_TRUE(frontWaitUntil([&] { return eventsStartingWith("deleteChat:").size() == 1; })) << login;
    }
    EXPECT_EQ(rowIds(CachedDeleteChat), QList<qint64>({deleteRow}));
}

TEST_F(GroupChatServerApiTest, LoginStateAndOpaquesComeFromTheConnection)
{
    useLocalConnection();
    createApi();
    EXPECT_FALSE(api_->isLoggedIn());
    // A password login is a state of its own and does not count as logged in for the API.
    connection_->publishStates(FrontendConnection::PasswordLoggedIn, FrontendConnection::PasswordSession);
    EXPECT_FALSE(api_->isLoggedIn());
    logInLocally();
    EXPECT_TRUE(api_->isLoggedIn());
    // The API has no counter of its own but draws from the connection's, so the three draws here
    // run on: first, first + 1 for the connection and first + 2 for the request below. A separate
    // counter could give two open requests the same opaque.
    const quint64 first = api_->nextOpaque();
    EXPECT_EQ(connection_->nextOpaque(), first + 1);
    // Asking for the user's group chats uses a fresh opaque of the connection.
    api_->requestUserGroupChats();
    EXPECT_TRUE(pending(first + 2));
}
