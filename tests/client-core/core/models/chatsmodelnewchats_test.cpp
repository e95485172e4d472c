#include "client-core/core/models/chatsmodelfixture.h"
#include "support/logcapture.h"

#include <QSignalSpy>

#include <algorithm>

namespace {

class ChatsModelNewChatsTest : public ChatsModelFixture
{
protected:
    // Every answer an open-single-chat delegate gets, as "result/chat id".
    OpenSingleChatResultDelegate recordingDelegate(QStringList& answers)
    {
        return OpenSingleChatResultDelegate::direct([&answers](CoreApi::OpenSingleChatResult result, qint64 chatId) {
            answers << QStringLiteral("%1/%2").arg(int(result)).arg(chatId);
        });
    }
    static QList<CoreApi::ContactIdWithDescription> newChatsMembers(
        std::initializer_list<std::pair<qint64, const char*>> members)
    {
        QList<CoreApi::ContactIdWithDescription> list;
        for (const auto& member : members)
            list.append(CoreApi::ContactIdWithDescription{member.first, QString::fromUtf8(member.second)});
        return list;
    }
};

TEST_F(ChatsModelNewChatsTest, SynchronousOpenCreatesOnceAndAnnouncesInOrder)
{
    putChat(11, 0, {{5, 1}});
    ChatsModel& model = start();
    storage_->sequence = 20;
    QStringList signals_;
    QObject::connect(&model, &ChatsModel::callbackChatCreated,
                     [&](qlonglong id, QDateTime) { signals_ << QStringLiteral("created %1").arg(id); });
    QObject::connect(&model, &ChatsModel::callbackOpenSingleChatResult, [&](qlonglong id, CoreApi::NewChatResult r) {
        signals_ << QStringLiteral("open %1 %2").arg(id).arg(int(r));
    });

    EXPECT_EQ(model.requestOpenSingleChat(5), 11);
    EXPECT_EQ(signals_, QStringList{QStringLiteral("open 11 0")});
    EXPECT_EQ(storage_->calls.count(QStringLiteral("addNewSingleChat")), 0);

    signals_.clear();
    EXPECT_EQ(model.requestOpenSingleChat(6), 21);
    EXPECT_EQ(signals_, (QStringList{QStringLiteral("created 21"), QStringLiteral("open 21 0")}));
    qint64 chatId = 0;
    ASSERT_EQ(model.getSingleChatId(6, chatId), 0);
    EXPECT_EQ(chatId, 21);
    int role = -1;
    ASSERT_EQ(model.getChatMemberRoleInChat(21, 6, role), 0);
    EXPECT_EQ(role, 1);

    // With oneself: the private chat.
    EXPECT_EQ(model.requestOpenSingleChat(kMyId), 22);
    int type = -1;
    CoreApi::ChatProperties properties;
    ASSERT_EQ(model.getChatType(22, type, properties), 0);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(model.findSingleChatIdByLoginHash(hashOf(kMyId)), 22);

    signals_.clear();
    storage_->calls.failing.insert(QStringLiteral("addNewSingleChat"));
    EXPECT_EQ(model.requestOpenSingleChat(7), -1);
    EXPECT_EQ(signals_, QStringList{QStringLiteral("open -1 1")});
    EXPECT_EQ(model.getSingleChatId(7, chatId), 1);
}

TEST_F(ChatsModelNewChatsTest, ServerOpenServesEveryCallerWithOneRequest)
{
    ChatsModel& model = start();
    storage_->sequence = 30;
    QStringList first;
    QStringList second;
    const quint64 before = api_->lastOpaque;
    model.requestOpenSingleChatV2(6, recordingDelegate(first));
    model.requestOpenSingleChatV2(6, recordingDelegate(second));
    const QList<QVariantList> asked = api_->calls.named(QStringLiteral("requestNewSingleChat"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().mid(1), (QVariantList{hashOf(6), 0x200}));
    // The request id comes from the connection's sequence: the reserved chat
    // id is a small number, as are the cached requests' row ids, and the
    // connection refuses an id that is pending already.
    const quint64 opaque = asked.first().at(0).toULongLong();
    EXPECT_GT(opaque, before);
    EXPECT_TRUE(busy());
    EXPECT_FALSE(model.containsChat(31));
    EXPECT_TRUE(storage_->rows.isEmpty());

    // An answer for another request, also one under the reserved chat id,
    // leaves the request waiting.
    emit api_->callbackNewSingleChatResult(99, 800, CoreApi::NewChatOk, 0, QByteArray());
    emit api_->callbackNewSingleChatResult(31, 800, CoreApi::NewChatOk, 0, QByteArray());
    EXPECT_TRUE(first.isEmpty());
    EXPECT_TRUE(busy());
    EXPECT_FALSE(model.containsChat(31));

    emit api_->callbackNewSingleChatResult(qint64(opaque), 800, CoreApi::NewChatOk, 4400, "svc-9");
    EXPECT_EQ(first, QStringList{QStringLiteral("0/31")});
    EXPECT_EQ(second, QStringList{QStringLiteral("0/31")});
    EXPECT_FALSE(busy());
    EXPECT_EQ(storage_->calls.named(QStringLiteral("addNewSingleChatWithId")),
              (QList<QVariantList>{{31, 800, 6, 0x200u}}));
    EXPECT_EQ(storage_->calls.named(QStringLiteral("setChatFirstMessages")),
              (QList<QVariantList>{{31, 4400, QStringLiteral("svc-9")}}));
    EXPECT_EQ(model.getChatFirstMessages(31), (ChatFirstMessagesInfo{31, 4400, QStringLiteral("svc-9")}));
    EXPECT_EQ(model.getGroupChatId(800), 31);
    qint64 chatId = 0;
    ASSERT_EQ(model.getSingleChatId(6, chatId), 0);
    EXPECT_EQ(chatId, 31);

    // The connection has ended: a repeated answer changes nothing.
    emit api_->callbackNewSingleChatResult(qint64(opaque), 800, CoreApi::NewChatOk, 0, QByteArray());
    EXPECT_EQ(first.size(), 1);
    EXPECT_EQ(storage_->calls.count(QStringLiteral("addNewSingleChatWithId")), 1);

    // An existing chat answers at once.
    QStringList third;
    model.requestOpenSingleChatV2(6, recordingDelegate(third));
    EXPECT_EQ(third, QStringList{QStringLiteral("0/31")});
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestNewSingleChat")), 1);
}

// A single chat made here for a message has no server id, by which the
// account's other devices name it: the server is asked for the pair's chat
// at once when online, else on going online (also for a stored one), and its
// answer is kept with its history horizon. A refusal leaves it unnamed until
// the next time online.
TEST_F(ChatsModelNewChatsTest, ASingleChatMadeForAMessageIsNamedByTheServer)
{
    putChat(11, 0, {{5, 1}});
    putChat(12, 0, {{8, 1}}, 700);
    putChat(13, 1, {{kMyId, 0}, {5, 1}});
    ChatsModel& model = start();
    storage_->sequence = 20;
    EXPECT_EQ(model.requestOpenSingleChat(6), 21);
    EXPECT_EQ(model.requestOpenSingleChat(kMyId), 22);
    qint64 botChat = 0;
    ASSERT_EQ(model.getDeviceBotChatId(botChat), 0);
    emit service_->callbackNewDeviceAuthorized("bot-hash", {});
    ASSERT_TRUE(model.containsChat(botChat));
    EXPECT_TRUE(api_->calls.named(QStringLiteral("requestNewSingleChat")).isEmpty());
    // Muted before it has its server id: the server refuses chat 0's mute.
    ASSERT_TRUE(model.setChatMuted(21, true));

    // Each request's opaque, by the peer's hash; the last one asked.
    const auto opaqueFor = [&](const QByteArray& hash) {
        quint64 opaque = 0;
        for (const QVariantList& call : api_->calls.named(QStringLiteral("requestNewSingleChat"))) {
            if (call.at(1).toByteArray() == hash)
                opaque = call.at(0).toULongLong();
        }
        return opaque;
    };
    const quint64 before = api_->lastOpaque;
    dispatcher_->setOnlineState(true);
    // The stored chat and the new one; neither the named one, the group, the
    // chat with oneself, nor the device bot's.
    QList<QByteArray> asked;
    for (const QVariantList& call : api_->calls.named(QStringLiteral("requestNewSingleChat"))) {
        asked << call.at(1).toByteArray();
        EXPECT_EQ(call.at(2), 0x200);
        // Drawn from the connection's sequence, as every other request's:
        // a chat id is a small number, as are the cached requests' row ids.
        EXPECT_GT(call.at(0).toULongLong(), before);
    }
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (QList<QByteArray>{hashOf(5), hashOf(6)}));
    EXPECT_FALSE(busy());

    // An answer under the chat's own id is another request's.
    emit api_->callbackNewSingleChatResult(21, 809, CoreApi::NewChatOk, 0, QByteArray());
    EXPECT_EQ(model.getGroupChatId(809), 0);

    emit api_->callbackNewSingleChatResult(qint64(opaqueFor(hashOf(6))), 810, CoreApi::NewChatOk, 4400, "svc-9");
    EXPECT_EQ(model.getGroupChatId(810), 21);
    qint64 onServer = 0;
    ASSERT_EQ(model.getChatIdOnServer(21, onServer), 0);
    EXPECT_EQ(onServer, 810);
    EXPECT_EQ(storage_->calls.named(QStringLiteral("setChatIdOnServer")), (QList<QVariantList>{{21, 810}}));
    // Paging starts at the horizon: what the account deleted stays deleted.
    EXPECT_EQ(model.getChatFirstMessages(21), (ChatFirstMessagesInfo{21, 4400, QStringLiteral("svc-9")}));
    EXPECT_EQ(storage_->calls.named(QStringLiteral("setChatFirstMessages")),
              (QList<QVariantList>{{21, 4400, QStringLiteral("svc-9")}}));
    // The messages parked under that id came while no chat here had it: they
    // are dropped, not replayed; what else waited for the id is released.
    EXPECT_EQ(service_->calls.named(QStringLiteral("dropChatPendingMessages")), (QList<QVariantList>{{810}}));
    EXPECT_EQ(service_->calls.named(QStringLiteral("releaseChatPendingMessages")),
              (QList<QVariantList>{{810, true}}));
    // The mute is told again under the chat's name: the other devices follow.
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestSetGroupChatMute")),
              (QList<QVariantList>{{0, true}, {810, true}}));
    EXPECT_EQ(service_->calls.named(QStringLiteral("sendGroupChatMuteChanged")),
              (QList<QVariantList>{{0, 1u}, {810, 1u}}));
    // Answered once: a repeat, or an answer naming a chat held here, changes nothing.
    emit api_->callbackNewSingleChatResult(qint64(opaqueFor(hashOf(6))), 811, CoreApi::NewChatOk, 0, QByteArray());
    ASSERT_EQ(model.getChatIdOnServer(21, onServer), 0);
    EXPECT_EQ(onServer, 810);

    LogCapture warnings("c.chats.md", QtWarningMsg);
    emit api_->callbackNewSingleChatResult(qint64(opaqueFor(hashOf(5))), 0, CoreApi::NewChatNetworkError, 0,
                                           QByteArray());
    ASSERT_EQ(model.getChatIdOnServer(11, onServer), 0);
    EXPECT_EQ(onServer, 0);
    ASSERT_EQ(warnings.lines().size(), 1);
    EXPECT_TRUE(warnings.lines().first().contains(QStringLiteral("the server named no chat")));

    // Online again: the one left unnamed is asked for once more.
    dispatcher_->setOnlineState(false);
    dispatcher_->setOnlineState(true);
    const QList<QVariantList> again = api_->calls.named(QStringLiteral("requestNewSingleChat")).mid(2);
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again.first().mid(1), (QVariantList{hashOf(5), 0x200}));
    emit api_->callbackNewSingleChatResult(qint64(opaqueFor(hashOf(5))), 700, CoreApi::NewChatOk, 0, QByteArray());
    ASSERT_EQ(model.getChatIdOnServer(11, onServer), 0);
    EXPECT_EQ(onServer, 0) << "700 is chat 12's";
    EXPECT_EQ(model.getGroupChatId(700), 12);
    EXPECT_EQ(storage_->calls.count(QStringLiteral("setChatIdOnServer")), 1);

    // Made while online: asked for at once; a failed store keeps it unnamed.
    EXPECT_EQ(model.requestOpenSingleChat(7), 23);
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestNewSingleChat")).last().mid(1),
              (QVariantList{hashOf(7), 0x200}));
    storage_->calls.failing.insert(QStringLiteral("setChatIdOnServer"));
    emit api_->callbackNewSingleChatResult(qint64(opaqueFor(hashOf(7))), 830, CoreApi::NewChatOk, 0, QByteArray());
    ASSERT_EQ(model.getChatIdOnServer(23, onServer), 0);
    EXPECT_EQ(onServer, 0);
    EXPECT_EQ(model.getGroupChatId(830), 0);
}

// A message of the contact can make the chat here while the server open for
// that contact is on its way: whichever answer comes first, the one chat
// holds the pair, takes the server's id, and the callers get it.
TEST_F(ChatsModelNewChatsTest, AServerOpenAnsweredAfterAMessageMadeTheChatLeavesOneChat)
{
    ChatsModel& model = start();
    dispatcher_->setOnlineState(true);
    storage_->sequence = 40;
    struct Order
    {
        qint64 contact;
        bool namingFirst;
    };
    for (const Order order : {Order{6, false}, Order{7, true}}) {
        SCOPED_TRACE(order.namingFirst ? "naming answered first" : "open answered first");
        QStringList answers;
        const qint64 reserved = storage_->sequence + 1;
        model.requestOpenSingleChatV2(order.contact, recordingDelegate(answers));
        const auto lastAsked = [&] { return lastAskedOpaque("requestNewSingleChat"); };
        const qint64 openOpaque = lastAsked();
        bool created = false;
        const qint64 made = model.getSingleChatIdByLoginHash(hashOf(order.contact), created);
        ASSERT_TRUE(created);
        ASSERT_NE(made, reserved);
        const qint64 namingOpaque = lastAsked();
        ASSERT_NE(namingOpaque, openOpaque);
        const qint64 onServer = 900 + order.contact;
        if (order.namingFirst)
            emit api_->callbackNewSingleChatResult(namingOpaque, onServer, CoreApi::NewChatOk, 0, QByteArray());
        emit api_->callbackNewSingleChatResult(openOpaque, onServer, CoreApi::NewChatOk, 4400, "svc-9");
        if (!order.namingFirst)
            emit api_->callbackNewSingleChatResult(namingOpaque, onServer, CoreApi::NewChatOk, 0, QByteArray());

        EXPECT_EQ(answers, QStringList{QStringLiteral("0/%1").arg(made)});
        EXPECT_FALSE(model.containsChat(reserved));
        qint64 chatId = 0;
        ASSERT_EQ(model.getSingleChatId(order.contact, chatId), 0);
        EXPECT_EQ(chatId, made);
        EXPECT_EQ(model.getGroupChatId(onServer), made);
        qint64 stored = 0;
        ASSERT_EQ(model.getChatIdOnServer(made, stored), 0);
        EXPECT_EQ(stored, onServer);
        EXPECT_FALSE(busy());
    }
    EXPECT_EQ(storage_->calls.count(QStringLiteral("addNewSingleChatWithId")), 0);
    EXPECT_EQ(storage_->calls.count(QStringLiteral("setChatIdOnServer")), 2);
    QList<qint64> ids;
    model.getChatsList(ids);
    int singles = 0;
    for (const qint64 id : qAsConst(ids)) {
        int type = -1;
        CoreApi::ChatProperties properties;
        if (model.getChatType(id, type, properties) == 0 && type == 0)
            ++singles;
    }
    EXPECT_EQ(singles, 2);
}

// At sign-in the server's list of changed chats can name the one-to-one
// chat by its server id before the naming answer has given this device that
// id: the record waits, and the chat's information is asked for. Whichever
// answer comes first, the chat already held with the person takes the id:
// there is no second chat, and what waited is released into that chat.
TEST_F(ChatsModelNewChatsTest, TheInformationOfAOneToOneChatNamesTheChatHeldWithThePersonInEitherOrder)
{
    enum class Naming { Before, After, RefusedAfter };
    struct Case
    {
        const char* name;
        qint64 contact;
        bool stored;
        Naming naming;
        qint64 onServer;
    };
    putChat(11, 0, {{5, 1}});
    putChat(12, 0, {{7, 1}});
    contacts_->addContact(9, hashOf(9));
    putChat(13, 0, {{9, 1}});
    ChatsModel& model = start();
    storage_->sequence = 40;
    dispatcher_->setOnlineState(true);
    // What a released record finds: the messages model applies it to this chat.
    QList<QPair<qint64, qint64>> released;
    service_->onRelease = [&](qint64 idOnServer, bool) { released.append({idOnServer, model.getGroupChatId(idOnServer)}); };
    recordChatSignals(model);
    for (const Case& c : {Case{"stored chat, information first", 5, true, Naming::After, 1001},
                          Case{"stored chat, naming first", 7, true, Naming::Before, 1002},
                          Case{"chat made for a text, information first", 6, false, Naming::After, 1003},
                          Case{"information first, naming refused", 8, false, Naming::RefusedAfter, 1004}}) {
        SCOPED_TRACE(c.name);
        released.clear();
        chatSignals_.clear();
        service_->calls.clear();
        qint64 held = 0;
        if (c.stored) {
            ASSERT_EQ(model.getSingleChatId(c.contact, held), 0);
        } else {
            bool created = false;
            held = model.getSingleChatIdByLoginHash(hashOf(c.contact), created);
            ASSERT_TRUE(created);
            chatSignals_.clear();
        }
        qint64 naming = 0;
        for (const QVariantList& call : api_->calls.named(QStringLiteral("requestNewSingleChat"))) {
            if (call.at(1).toByteArray() == hashOf(c.contact))
                naming = call.at(0).toLongLong();
        }
        ASSERT_NE(naming, 0);
        const int chatsBefore = storage_->calls.count(QStringLiteral("addNewChat"));
        const auto answerNaming = [&] {
            if (c.naming == Naming::RefusedAfter)
                emit api_->callbackNewSingleChatResult(naming, 0, CoreApi::NewChatNetworkError, 0, QByteArray());
            else
                emit api_->callbackNewSingleChatResult(naming, c.onServer, CoreApi::NewChatOk, 4400, "svc-9");
        };
        emit service_->callbackMessageFromUnknownGroupChat(c.onServer);
        EXPECT_EQ(api_->calls.named(QStringLiteral("requestGetGroupChatInfoV4")).last(),
                  (QVariantList{c.onServer, quint64(c.onServer)}));
        if (c.naming == Naming::Before)
            answerNaming();
        GetGroupChatResultParamsV4 info;
        info.members = {serverMember(hashOf(kMyId)), serverMember(hashOf(c.contact))};
        info.properties = 0x200;
        emit api_->callbackGetGroupChatInfoV4Result(GroupChatInfoResult::Ok, 0, c.onServer, info);
        EXPECT_EQ(model.getGroupChatId(c.onServer), held);
        if (c.naming != Naming::Before)
            answerNaming();

        EXPECT_EQ(storage_->calls.count(QStringLiteral("addNewChat")), chatsBefore);
        EXPECT_TRUE(chatSignals_.isEmpty()) << chatSignals_.join(", ").toStdString();
        qint64 single = 0;
        ASSERT_EQ(model.getSingleChatId(c.contact, single), 0);
        EXPECT_EQ(single, held);
        EXPECT_EQ(model.getGroupChatId(c.onServer), held);
        EXPECT_TRUE(storage_->calls.named(QStringLiteral("setChatIdOnServer")).contains(QVariantList{held, c.onServer}));
        EXPECT_EQ(released, (QList<QPair<qint64, qint64>>{{c.onServer, held}}));
        // Texts parked under the id came while no chat had it; paging brings them.
        EXPECT_EQ(service_->calls.named(QStringLiteral("dropChatPendingMessages")),
                  (QList<QVariantList>{{c.onServer}}));
        // The naming answer's history horizon is kept whenever it comes.
        if (c.naming != Naming::RefusedAfter) {
            EXPECT_EQ(model.getChatFirstMessages(held), (ChatFirstMessagesInfo{held, 4400, QStringLiteral("svc-9")}));
        }
    }
    QList<qint64> ids;
    model.getChatsList(ids);
    std::sort(ids.begin(), ids.end());
    // One chat per person; 13 is listed once it has a message or its id.
    EXPECT_EQ(ids, (QList<qint64>{11, 12, 41, 42}));

    // A group, a hidden chat, or a chat with more than one other member is a
    // chat of its own, even when the person's one-to-one chat has no id yet.
    struct Other
    {
        const char* name;
        qint64 properties;
        QList<qint64> others;
        qint64 onServer;
    };
    for (const Other& other : {Other{"group", 0, {9}, 1101}, Other{"hidden", 0xA00, {9}, 1102},
                               Other{"two others", 0x200, {9, 5}, 1103}}) {
        SCOPED_TRACE(other.name);
        GetGroupChatResultParamsV4 info;
        info.members = {serverMember(hashOf(kMyId))};
        for (const qint64 contact : other.others)
            info.members.append(serverMember(hashOf(contact)));
        info.properties = other.properties;
        emit api_->callbackGetGroupChatInfoV4Result(GroupChatInfoResult::Ok, 0, other.onServer, info);
        const qint64 made = model.getGroupChatId(other.onServer);
        EXPECT_NE(made, 0);
        EXPECT_NE(made, 13);
        qint64 onServer = -1;
        ASSERT_EQ(model.getChatIdOnServer(13, onServer), 0);
        EXPECT_EQ(onServer, 0);
    }

    // The id not stored: no second chat either; the chat stays unnamed, and
    // going online asks for its name again.
    storage_->calls.failing.insert(QStringLiteral("setChatIdOnServer"));
    const int chatsBefore = storage_->calls.count(QStringLiteral("addNewChat"));
    GetGroupChatResultParamsV4 info;
    info.members = {serverMember(hashOf(kMyId)), serverMember(hashOf(9))};
    info.properties = 0x200;
    emit api_->callbackGetGroupChatInfoV4Result(GroupChatInfoResult::Ok, 0, 1105, info);
    EXPECT_EQ(model.getGroupChatId(1105), 0);
    EXPECT_EQ(storage_->calls.count(QStringLiteral("addNewChat")), chatsBefore);
    qint64 single = 0;
    ASSERT_EQ(model.getSingleChatId(9, single), 0);
    EXPECT_EQ(single, 13);
}

TEST_F(ChatsModelNewChatsTest, ServerOpenFailuresAnswerEveryCaller)
{
    ChatsModel& model = start();
    storage_->sequence = 30;
    QStringList refused;
    model.requestOpenSingleChatV2(kMyId, recordingDelegate(refused));
    model.requestOpenSingleChatV2(kMyId, recordingDelegate(refused));
    const auto lastAsked = [&] { return lastAskedOpaque("requestNewSingleChat"); };
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestNewSingleChat")).first().at(2), QVariant(0x600));
    emit api_->callbackNewSingleChatResult(lastAsked(), 0, CoreApi::NewChatNetworkError, 0, QByteArray());
    EXPECT_EQ(refused, (QStringList{QStringLiteral("2/0"), QStringLiteral("2/0")}));
    EXPECT_FALSE(model.containsChat(31));
    EXPECT_FALSE(busy());

    QStringList unstored;
    storage_->calls.failing.insert(QStringLiteral("addNewSingleChatWithId"));
    model.requestOpenSingleChatV2(6, recordingDelegate(unstored));
    emit api_->callbackNewSingleChatResult(lastAsked(), 801, CoreApi::NewChatOk, 0, QByteArray());
    EXPECT_EQ(unstored, QStringList{QStringLiteral("3/0")});
    EXPECT_FALSE(model.containsChat(32));

    // No connection, no request id (the fake's next one wraps to 0): refused,
    // no chat id reserved, nothing asked.
    QStringList unconnected;
    const int asked = api_->calls.count(QStringLiteral("requestNewSingleChat"));
    const qint64 sequence = storage_->sequence;
    api_->lastOpaque = ~quint64(0);
    model.requestOpenSingleChatV2(8, recordingDelegate(unconnected));
    EXPECT_EQ(unconnected, QStringList{QStringLiteral("2/0")});
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestNewSingleChat")), asked);
    EXPECT_EQ(storage_->sequence, sequence);
    EXPECT_FALSE(busy());

    QStringList unreserved;
    storage_->calls.failing.insert(QStringLiteral("reserveNextChatId"));
    model.requestOpenSingleChatV2(7, recordingDelegate(unreserved));
    EXPECT_EQ(unreserved, QStringList{QStringLiteral("3/0")});
    EXPECT_FALSE(busy());
}

struct ChatsModelRefusalCase
{
    const char* name;
    QString chatName;
    int bigSize;
    int smallSize;
    CoreApi::NewChatResult expected;
};

class ChatsModelCreationRefusalTest : public ChatsModelNewChatsTest,
                                      public ::testing::WithParamInterface<ChatsModelRefusalCase>
{
};

TEST_P(ChatsModelCreationRefusalTest, RefusalCarriesTheReservedId)
{
    const ChatsModelRefusalCase c = GetParam();
    ChatsModel& model = start();
    storage_->sequence = 40;
    QSignalSpy results(&model, &ChatsModel::callbackCreateGroupChatV3Result);
    const qint64 id = model.requestCreateGroupChat(newChatsMembers({{5, "five"}}), c.chatName,
                                                   QByteArray(c.bigSize, 'b'), QByteArray(c.smallSize, 's'), {});
    EXPECT_EQ(id, 41);
    ASSERT_EQ(results.count(), 1);
    EXPECT_EQ(results.first().at(0).toLongLong(), 41);
    EXPECT_EQ(results.first().at(1).value<CoreApi::NewChatResult>(), c.expected);
    EXPECT_FALSE(model.containsChat(41));
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestNewGroupChatV4")), 0);
    EXPECT_FALSE(busy());
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ChatsModelCreationRefusalTest,
    ::testing::Values(
        ChatsModelRefusalCase{"NameOf51", QString(51, QLatin1Char('n')), 0, 0, CoreApi::NewChatUnacceptableGroupName},
        ChatsModelRefusalCase{"NameOfControls", QStringLiteral(" \t\n "), 0, 0, CoreApi::NewChatUnacceptableGroupName},
        ChatsModelRefusalCase{"BigAvatarOver", QStringLiteral("g"), 1049077, 0, CoreApi::NewChatAvatarOversize},
        ChatsModelRefusalCase{"SmallAvatarOver", QStringLiteral("g"), 0, 58101, CoreApi::NewChatAvatarOversize}),
    [](const ::testing::TestParamInfo<ChatsModelRefusalCase>& info) { return std::string(info.param.name); });

TEST_F(ChatsModelNewChatsTest, GroupIsCachedAtOnceAndStoredOnTheServersOk)
{
    ChatsModel& model = start();
    storage_->sequence = 40;
    QSignalSpy results(&model, &ChatsModel::callbackCreateGroupChatV3Result);
    QSignalSpy created(&model, &ChatsModel::callbackChatCreated);
    CoreApi::ChatProperties properties;
    properties.flags[4] = true;
    const quint64 before = api_->lastOpaque;
    const qint64 id = model.requestCreateGroupChat(newChatsMembers({{5, "first"}, {6, "six"}, {5, "last"}}),
                                                   QStringLiteral("  Team\t "), QByteArray(1049076, 'b'),
                                                   QByteArray(58100, 's'), properties);
    ASSERT_EQ(id, 41);
    EXPECT_TRUE(results.isEmpty());
    EXPECT_TRUE(busy());
    const QList<QVariantList> sent = api_->calls.named(QStringLiteral("requestNewGroupChatV4"));
    ASSERT_EQ(sent.size(), 1);
    // The request id is the connection's, not the reserved chat id (which a
    // cached request's row id can equal).
    const quint64 opaque = sent.first().at(0).toULongLong();
    EXPECT_GT(opaque, before);
    EXPECT_EQ(sent.first().at(1), QVariant(QStringLiteral("Team")));
    EXPECT_EQ(sent.first().at(2), QVariant(1049076));
    EXPECT_EQ(sent.first().at(5), QVariant(qint64(0x10)));
    EXPECT_EQ(sent.first().at(6), QVariant(QString()));

    // Cached under the reserved id, not stored, not known by server id.
    ChatMemberInfo info;
    ASSERT_EQ(model.getChatMemberInfo(41, kMyId, info), 0);
    EXPECT_EQ(info.role, 0);
    ASSERT_EQ(model.getChatMemberInfo(41, 5, info), 0);
    EXPECT_EQ(info, (ChatMemberInfo{3, QStringLiteral("last")}));
    QList<qint64> members;
    model.getChatMembersList(41, members);
    EXPECT_EQ(members.size(), 3);
    int type = -1;
    model.getChatType(41, type, properties);
    EXPECT_EQ(type, 1);
    EXPECT_TRUE(storage_->rows.isEmpty());

    // An answer under the chat id is another request's.
    emit api_->callbackCreateGroupChatV3Result(41, 0, CoreApi::NewChatNetworkError);
    EXPECT_TRUE(results.isEmpty());
    EXPECT_TRUE(model.containsChat(41));

    emit api_->callbackCreateGroupChatV3Result(qint64(opaque), 900, CoreApi::NewChatOk);
    ASSERT_EQ(results.count(), 1);
    EXPECT_EQ(results.first().at(1).value<CoreApi::NewChatResult>(), CoreApi::NewChatOk);
    EXPECT_EQ(created.count(), 1);
    EXPECT_EQ(model.getGroupChatId(900), 41);
    ASSERT_TRUE(storage_->rows.contains(41));
    EXPECT_EQ(storage_->rows[41].idOnServer, 900);
    EXPECT_EQ(storage_->rows[41].members.value(5), (ChatMemberInfo{3, QStringLiteral("last")}));
    EXPECT_EQ(storage_->rows[41].members.value(kMyId).role, 0);
    EXPECT_FALSE(busy());
}

TEST_F(ChatsModelNewChatsTest, GroupCreationFailuresDropOrKeepTheChatAsTheyShould)
{
    ChatsModel& model = start();
    storage_->sequence = 40;
    QSignalSpy results(&model, &ChatsModel::callbackCreateGroupChatV3Result);
    QSignalSpy removed(&model, &ChatsModel::chatRemovedInternal);
    CoreApi::ChatProperties channel;
    channel.flags[1] = true;
    // Each creation's request id.
    QHash<qint64, qint64> opaqueOf;
    const auto create = [&](const char* name, const CoreApi::ChatProperties& properties) {
        const qint64 id = model.requestCreateGroupChat({}, QLatin1String(name), {}, {}, properties);
        opaqueOf.insert(id, lastAskedOpaque("requestNewGroupChatV4"));
        return id;
    };
    const qint64 refused = create("a", channel);
    const qint64 unnumbered = create("b", {});
    const qint64 unstored = create("c", {});
    int type = -1;
    CoreApi::ChatProperties properties;
    model.getChatType(refused, type, properties);
    EXPECT_EQ(type, 3);

    // A second creation in flight keeps the model busy after the first answer.
    emit api_->callbackCreateGroupChatV3Result(opaqueOf.value(refused), 0, CoreApi::NewChatNetworkError);
    EXPECT_TRUE(busy());
    EXPECT_FALSE(model.containsChat(refused));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(results.last().at(1).value<CoreApi::NewChatResult>(), CoreApi::NewChatNetworkError);

    {
        LogCapture critical("c.chats.md", QtCriticalMsg);
        emit api_->callbackCreateGroupChatV3Result(opaqueOf.value(unnumbered), 0, CoreApi::NewChatOk);
        EXPECT_EQ(critical.lines(),
                  QStringList{QStringLiteral("ChatsModel createGroupChatResultOkHandler idOnServer == 0")});
    }
    EXPECT_EQ(results.last().at(1).value<CoreApi::NewChatResult>(), CoreApi::NewChatUnknownError);
    EXPECT_TRUE(model.containsChat(unnumbered));

    // A chat that cannot be stored is not reported as made.
    storage_->calls.failing.insert(QStringLiteral("addChatUsers"));
    emit api_->callbackCreateGroupChatV3Result(opaqueOf.value(unstored), 901, CoreApi::NewChatOk);
    EXPECT_EQ(results.last().at(1).value<CoreApi::NewChatResult>(), CoreApi::NewChatUnknownError);
    EXPECT_FALSE(model.containsChat(unstored));
    EXPECT_EQ(model.getGroupChatId(901), 0);
    EXPECT_FALSE(busy());

    // No connection, no request id (the fake's next one wraps to 0).
    const int asked = api_->calls.count(QStringLiteral("requestNewGroupChatV4"));
    api_->lastOpaque = ~quint64(0);
    const qint64 unconnected = model.requestCreateGroupChat({}, QStringLiteral("e"), {}, {}, {});
    EXPECT_GT(unconnected, 0);
    EXPECT_EQ(results.last().at(0).toLongLong(), unconnected);
    EXPECT_EQ(results.last().at(1).value<CoreApi::NewChatResult>(), CoreApi::NewChatNetworkError);
    EXPECT_FALSE(model.containsChat(unconnected));
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestNewGroupChatV4")), asked);
    EXPECT_FALSE(busy());

    storage_->calls.failing.insert(QStringLiteral("reserveNextChatId"));
    EXPECT_EQ(model.requestCreateGroupChat({}, QStringLiteral("d"), {}, {}, {}), 0);
    EXPECT_EQ(results.last().at(0).toLongLong(), 0);
    EXPECT_EQ(results.last().at(1).value<CoreApi::NewChatResult>(), CoreApi::NewChatUnknownError);
}

// The notice of a group's creation reaches each member, the creator's devices
// too, and may come before the answer to the creation: the group is stored
// once, under its server id, and the notice continues in it.
TEST_F(ChatsModelNewChatsTest, OwnCreationNoticeBeforeTheAnswerLeavesOneChat)
{
    struct Case
    {
        const char* name;
        bool noticeFirst;
        bool oldForm;
        CoreApi::NewChatResult answer;
    };
    ChatsModel& model = start();
    recordChatSignals(model);
    storage_->sequence = 40;
    qint64 idOnServer = 900;
    for (const Case& c : {Case{"answer, then notice", false, false, CoreApi::NewChatOk},
                          Case{"notice, then answer", true, false, CoreApi::NewChatOk},
                          Case{"old notice, then answer", true, true, CoreApi::NewChatOk},
                          Case{"notice, then a failed answer", true, false, CoreApi::NewChatNetworkError},
                          Case{"old notice, then a failed answer", true, true, CoreApi::NewChatNetworkError}}) {
        SCOPED_TRACE(c.name);
        ++idOnServer;
        chatSignals_.clear();
        const qint64 local = model.requestCreateGroupChat(newChatsMembers({{5, "five"}}), QStringLiteral("Team"), {},
                                                          {}, {});
        const qint64 opaque = lastAskedOpaque("requestNewGroupChatV4");
        const auto notice = [&] {
            if (c.oldForm) {
                emit service_->callbackCreated(idOnServer, hashOf(kMyId), {{hashOf(kMyId), ""}, {hashOf(5), "five"}},
                                               QStringLiteral("Team"), {}, QDateTime(), 0, {}, {}, success());
                return;
            }
            ChatInfoParams params;
            params.chatName = QStringLiteral("Team");
            params.members = {serverMember(hashOf(kMyId), 0), serverMember(hashOf(5), 3, "five")};
            emit service_->callbackCreatedV2(idOnServer, hashOf(kMyId), params, success());
        };
        if (c.noticeFirst)
            notice();
        const bool ok = c.answer == CoreApi::NewChatOk;
        emit api_->callbackCreateGroupChatV3Result(opaque, ok ? idOnServer : 0, c.answer);
        if (!c.noticeFirst)
            notice();

        QList<qint64> stored;
        for (const _Chat& row : qAsConst(storage_->rows)) {
            if (row.idOnServer == idOnServer)
                stored << row.id;
        }
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(model.getGroupChatId(idOnServer), stored.first());
        EXPECT_EQ(chatSignals_.count(QStringLiteral("onSuccess")), 1) << qPrintable(chatSignals_.join(", "));
        // The notice continues in the chat: after the answer has made it.
        EXPECT_EQ(chatSignals_.last(), QStringLiteral("onSuccess")) << qPrintable(chatSignals_.join(", "));
        if (ok) {
            EXPECT_EQ(stored.first(), local);
        } else {
            // The notice makes the chat the failed creation dropped.
            EXPECT_FALSE(model.containsChat(local));
            EXPECT_TRUE(chatSignals_.contains(QStringLiteral("group created %1 by %2").arg(stored.first()).arg(kMyId)))
                << qPrintable(chatSignals_.join(", "));
        }
        EXPECT_FALSE(busy());
    }
}

}  // namespace
