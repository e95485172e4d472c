/*
 * Drives a ChatsController against the fixture's substitute models and checks what it declares to
 * Qt's meta-object system, which model signals it passes on, and how it starts, stops and
 * restarts. The fixture members, such as chats_ and messages_, serve both as the controller's
 * inputs and as recorders: a test emits a signal on one of them, then looks at the controller's
 * own signals or at lists such as removedChats. Model signals have an effect only between
 * initialize() and deInitialize(), so a test that expects one starts the controller first. Effects
 * that travel through the event queue also need processEvents() before they can be checked.
 */
#include "chatscontrollerfixture.h"

#include "support/logcapture.h"

#include <QCoreApplication>
#include <QEvent>

using namespace CoreApi;

namespace {

// Counts the queued calls delivered to an object.
class ChatsControllerQueuedCallCounter : public QObject
{
public:
    int count = 0;

    // Installed on the receiver, so it sees an event just before the receiver does.
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Qt posts a MetaCall event to the receiver for a queued connection, while a direct
        // connection calls the slot without any event. Counting this type therefore tells the two
        // kinds of wiring apart.
        if (event->type() == QEvent::MetaCall)
            ++count;
        // False lets the event continue to its receiver, so the counted slot still runs.
        return false;
    }
};

// Counts by restarting the search one character after the last hit, so overlapping hits count too:
// "aa" occurs twice in "aaa".
int chatsControllerOccurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

}  // namespace

// Adds to the fixture a table of signals that the controller hands on unchanged, and a check that
// walks through it. The check is a member so that it can run both after a first start and after a
// restart.
class ChatsControllerTest : public ChatsControllerFixture
{
protected:
    // One model emission of a passed-on row and the controller signal it must
    // give, with the model's arguments.
    struct Row
    {
        // Only labels failure messages; no lookup or comparison uses it.
        int number;
        // Bare signal name without parameter types; the full signature is looked up in the
        // controller's meta-object.
        const char* signal;
        // Deferred, so building the table emits nothing and the caller decides when the row fires.
        std::function<void()> emitFromModel;
        // Expected values in the signal's parameter order, held in the parameter types, hence the
        // explicit qlonglong and qint8 wrapping. An empty list stands for a signal without
        // arguments.
        QVariantList arguments;
    };

    // Builds a fresh table on each call. The values within a row differ, for example 3, 9 and 2,
    // so swapped arguments would show up. The names on the two sides need not match:
    // progressChanged of the packer and of the restorer must come out as two different controller
    // signals.
    QList<Row> passedOnRows()
    {
        ChatDraftV2 draft;
        draft.text = QStringLiteral("draft");
        draft.type = 2;
        draft.messageId = 77;
        const QList<qint64> ids{4, 5};
        // Raw pointers for the lambdas to copy. They do not keep the models alive, so the rows may
        // be used only while the fixture still holds them.
        ChatsControllerTestChatsModel* chats = chats_.get();
        ChatsControllerTestMessagesModel* messages = messages_.get();
        return {
            {29, "callbackMyChatRoleChanged", [=] { emit chats->callbackMyChatRoleChanged(3, ChatMemberAdmin); },
             {qlonglong(3), QVariant::fromValue(ChatMemberAdmin)}},
            {33, "callbackChatMessagesFromMessageResult",
             [=] { emit messages->callbackChatMessagesFromMessageResult(3, 9, 2, ids); },
             {qlonglong(3), qlonglong(9), 2, QVariant::fromValue(ids)}},
            {34, "callbackChatSendingMessagesResult",
             [=] { emit messages->callbackChatSendingMessagesResult(3, ids); },
             {qlonglong(3), QVariant::fromValue(ids)}},
            {35, "callbackChatFirstUnreadMessageResult",
             [=] { emit messages->callbackChatFirstUnreadMessageResult(3, 9); }, {qlonglong(3), qlonglong(9)}},
            {40, "callbackMessageResizeStateChanged",
             [=] { emit messages->callbackMessageResizeStateChanged(3, 9, 2); },
             {qlonglong(3), qlonglong(9), QVariant::fromValue(qint8(2))}},
            {41, "callbackMessageResizeProgressChanged",
             [=] { emit messages->callbackMessageResizeProgressChanged(3, 9, -1); },
             {qlonglong(3), qlonglong(9), QVariant::fromValue(qint8(-1))}},
            {45, "callbackMessageChanged", [=] { emit messages->callbackMessageChanged(3, 9); },
             {qlonglong(3), qlonglong(9)}},
            {46, "callbackMessageReplyContentChanged", [=] { emit messages->callbackMessageReplyContentChanged(3, 9); },
             {qlonglong(3), qlonglong(9)}},
            {47, "callbackChatLastMessageStatusChanged",
             [=] { emit messages->callbackChatLastMessageStatusChanged(3, 9); }, {qlonglong(3), qlonglong(9)}},
            {48, "callbackLastMessageChanged", [=] { emit messages->callbackLastMessageChanged(3, 9); },
             {qlonglong(3), qlonglong(9)}},
            {51, "callbackSendBackupProgress", [this] { emit packer_->progressChanged(40); },
             {QVariant::fromValue(qint8(40))}},
            {52, "callbackRestoreBackupProgress", [this] { emit restorer_->progressChanged(60); },
             {QVariant::fromValue(qint8(60))}},
            {54, "callbackChatDraftChanged", [=] { emit chats->callbackChatDraftChanged(3, draft); },
             {qlonglong(3), QVariant::fromValue(draft)}},
            {58, "callbackOnlineMessagesModeRestored", [=] { emit messages->onlineMessagesModeRestored(); }, {}},
            {59, "callbackChatDeletedOnOtherDevice", [=] { emit chats->callbackChatDeletedOnOtherDevice(3); },
             {qlonglong(3)}},
        };
    }

    // Fires the rows one by one and requires the named signal, once, with equal arguments. No
    // event loop runs between emitting and checking, so a row that was wired as queued would fail
    // here. The ASSERT macros return from this helper only, and the calling test carries on after
    // it.
    void expectEveryPassedOnRowOnce(ChatsController* controller)
    {
        // Lives across all rows, so it also notices a row that sets off some other signal of the
        // controller.
        ChatsControllerSignalCounter counter(controller);
        for (const Row& row : passedOnRows()) {
            const QByteArray name(row.signal);
            QSignalSpy* spy = nullptr;
            const QMetaObject* meta = controller->metaObject();
            // The table holds names only, while QSignalSpy needs a full signature, so the
            // signature comes from the meta-object. The leading "2" is the code that Qt's SIGNAL()
            // macro puts in front of a signature.
            for (int i = 0; i < meta->methodCount(); ++i) {
                if (meta->method(i).methodType() == QMetaMethod::Signal && meta->method(i).name() == name)
                    spy = new QSignalSpy(controller, QByteArray("2" + meta->method(i).methodSignature()).constData());
            }
            // Without this check a misspelt or removed signal would lead to a null dereference
            // further down.
            ASSERT_NE(spy, nullptr) << row.signal;
            // Ends the spy with this iteration, also when one of the assertions below returns
            // early.
            std::unique_ptr<QSignalSpy> owned(spy);
            row.emitFromModel();
            // The list has one "name:count" entry per emitted signal. A doubled connection would
            // give "callbackMessageChanged:2", and a stray signal would add an entry; either one
            // breaks the equality.
            EXPECT_EQ(counter.takeEmitted(), QStringList{QStringLiteral("%1:1").arg(row.signal)}) << row.number;
            ASSERT_EQ(spy->count(), 1) << row.number;
            const QVariantList got = spy->first();
            // Must hold before the loop, which indexes both lists with the same i.
            ASSERT_EQ(got.size(), row.arguments.size()) << row.number;
            for (int i = 0; i < got.size(); ++i) {
                // Drafts and id lists are unpacked and compared by content, since QVariant
                // equality is not dependable for custom types. The remaining arguments are
                // compared as variants.
                if (row.arguments.at(i).userType() == qMetaTypeId<ChatDraftV2>())
                    EXPECT_TRUE(got.at(i).value<ChatDraftV2>() == row.arguments.at(i).value<ChatDraftV2>());
                else if (row.arguments.at(i).userType() == qMetaTypeId<QList<qint64>>())
                    EXPECT_EQ(got.at(i).value<QList<qint64>>(), row.arguments.at(i).value<QList<qint64>>());
                else
                    EXPECT_EQ(got.at(i), row.arguments.at(i)) << row.number << " argument " << i;
            }
        }
    }
};

// Pins the number of signals, so adding or removing one means changing this number as well. The
// controller is not started here, because declarations do not depend on its state.
TEST_F(ChatsControllerTest, TheInterfaceDeclaresItsSixtyEightSignals)
{
    const auto controller = makeController();
    EXPECT_EQ(ChatsControllerSignalCounter(controller.get()).signalKinds(), 68);
}

// Pins names and order together: inserting, renaming or moving a slot fails the comparison. It
// reads the static meta-object, so no controller is needed.
TEST_F(ChatsControllerTest, TheInterfaceSlotsComeInTheirContractOrder)
{
    // The 154 interface slots in interface order, as the desktop invokes them by name.
    const QList<QByteArray> expected{
        "getChatsList", "getChatsListFiltered", "getChatsListFiltered2", "isChatPrivate",
        "isSingleChatWithUnknownContact", "getChatName", "getChatUnreadMessageCount", "getChatUnreadMentionCount",
        "getChatMissedCallsCount", "getChatType", "getChatTypeV2", "getChatCreationDate", "getChatDraftV2Struct",
        "updateChatDraftV2Struct", "clearChatDraft", "getChatMuted", "getChatLastMessageId", "getChatIdOnServer",
        "getChatId", "getDeviceBotChatId", "getChatMessagesIds", "getChatMessagesIdsFromMessage",
        "requestChatMessagesFromMessageV4", "requestChatMessagesFromMessageV5", "cancelChatMessagesRequest",
        "cancelAllChatMessagesRequests", "forceCacheMessagesMode", "forceOnlineMessagesMode",
        "setRetryGetMessagesOnNetworkError", "getRetryGetMessagesTimerValue", "requestChatSendingMessages",
        "requestChatSendingMessagesV2", "requestChatFirstUnreadMessage", "getChatFirstUnreadMessage",
        "requestChatFirstUnreadMessageV2", "requestSearchChatMessages", "requestSearchChatMessagesV2",
        "getMessageType", "getMessageText", "getMessageTextEntities", "getMessageData", "getMessageDateTime",
        "getMessageDestructionDateTime", "getMessageContentFileName", "getMessageContentFileSize",
        "getMessageMimeTypeEnum", "getServiceMessageTypeEnum", "getMessageMimeType", "getMessageFileProgress",
        "getMessageChatId", "getMessageContactId", "getMessageDeliveryStatus", "getMessageContentState",
        "getMessageEditedFlag", "getMessageEditedDateTime", "getMessageForwardedFlag", "getMessageReplyId",
        "getContactMessageContactId", "getMessagePreviewInfo", "requestMessagePreviewImage", "requestIVForUrl",
        "requestProcessUrl", "requestIVForMessage", "requestProcessUrlForMessage", "getMessageThumbnail",
        "getMessageInfo", "getImageMessageResizes", "getMessageNewDeviceInfo", "updateChatSenderDisplayName",
        "setChatMuted", "clearChatUnreadMessageCount", "updateChatMissedCallsCount", "sendChatActivityStatus",
        "getTotalUnreadMessagesCount", "clearChatMessages", "removeChatMessages", "sendChatMessageWithFile",
        "sendChatMessage", "sendChatMessageV2", "sendChatMessageV3", "sendChatVoiceMessage", "sendChatImageMessage",
        "getNeededImageResizes", "sendChatImageMessageV3", "startResizeDownloading", "sendChatSticker",
        "sendChatContactMessage", "sendChatScreenshotTaken", "replyWithChatMessageWithFile", "replyWithChatMessage",
        "replyWithChatVoiceMessage", "replyWithChatImageMessage", "replyWithChatSticker", "forwardMessage",
        "forwardMessages", "editMessage", "editMessageV2", "setMessageReadStatus", "startContentUploading",
        "stopContentUploading", "startContentDownloading", "stopContentDownloading", "stopResizeDownloading",
        "requestOpenSingleChat", "requestOpenSingleChatV2", "getChatMembersList", "getChatMemberRoleInChat",
        "getChatMemberInfo", "requestDeleteChat", "requestCloseChat", "requestDeleteAndCloseChat",
        "requestLeaveChat", "requestDeleteAndLeaveChat", "requestUpdateChatName", "requestAddMembersToChat",
        "requestAddMembersToChatV2", "requestAddMembersToChatV3", "requestRemoveMembersFromChat",
        "requestRemoveMembersFromChatV2", "requestSetChatAdmin", "requestSendBackup", "requestRestoreBackup",
        "requestCreateGroupChatV2", "requestCreateGroupChatWithAvatarV2", "requestUpdateChatAvatarV2",
        "requestUpdateChatNameAndAvatarV2", "getChatSmallAvatarV2", "requestCreateGroupChatV3",
        "requestCreateGroupChatWithAvatarV3", "requestCreateGroupChatV4", "requestCreateGroupChatWithAvatarV4",
        "requestCreateChannelWithAvatar", "requestCreateUnencryptedChannel",
        "requestCreateUnencryptedFreeToJoinGroupChat", "requestCreateGroupChatV5",
        "requestCreateGroupChatWithAvatarV5", "getChatColorId", "requestChatJoinUrl", "requestGetChatByJoinUrl",
        "requestGetChatByParentUrl", "requestJoinChatByChatId", "getChatReferrerUrl", "getReferrerToMessage",
        "requestIVForCommentsChat", "getChatIVOriginalUrl", "getChatIVTitle", "getReferrerChatIdForCommentsChat",
        "requestChatByUrl", "requestChatByUrlCommentsCount", "requestChatCommentsInfoByUrl",
        "requestMessageMiniBubbleInfo", "getChatJoined", "getChatSuggestedContacts", "requestChatInfoUpdate"};
    // Guards the expected list itself against a lost or doubled entry before it is used as the
    // measure.
    ASSERT_EQ(expected.size(), 154);
    const QMetaObject& meta = ChatsGeneratedInterface::staticMetaObject;
    QList<QByteArray> slotNames;
    // Starting at methodOffset() leaves out the methods inherited from base classes.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        // A slot with defaulted arguments appears once per form; the first is the one declared.
        if (method.methodType() == QMetaMethod::Slot && (slotNames.isEmpty() || slotNames.last() != method.name()))
            slotNames << method.name();
    }
    EXPECT_EQ(slotNames, expected);
}

// Runs 16 starts: eight dependencies, each once null and once constructed but not initialized.
// Every other argument stays the fixture's working one, so the failure can come only from the
// replaced dependency.
TEST_F(ChatsControllerTest, EachMissingOrStoppedDependencyFailsTheStartWithOneSoftAssertion)
{
    struct Case
    {
        int dependency;
        bool created;
    };
    for (int dependency = 0; dependency < 8; ++dependency) {
        for (const bool created : {false, true}) {
            // Local copies, so that replacing one dependency leaves the fixture's own objects
            // untouched for the next round.
            std::shared_ptr<ContactsModelInterface> contacts = contacts_;
            // The contacts model goes in twice, once as the model interface and once as a
            // CoreComponent. Cases 0 and 1 replace one of the two at a time, which shows that both
            // are checked.
            std::shared_ptr<CoreComponent> contactsDependency = contacts_;
            std::shared_ptr<ChatsModelInterface> chats = chats_;
            std::shared_ptr<UserMessagesModelInterface> messages = messages_;
            std::shared_ptr<CryptoContainerInterface> container = container_;
            std::shared_ptr<CallModelInterface> calls = calls_;
            std::shared_ptr<StoragePackerInterface> packer = packer_;
            std::shared_ptr<StorageRestorerInterface> restorer = restorer_;
            switch (dependency) {
            case 0: contacts = created ? std::make_shared<ChatsControllerTestContactsModel>() : nullptr; break;
            case 1: contactsDependency = created ? std::make_shared<ChatsControllerTestContactsModel>() : nullptr; break;
            case 2: chats = created ? std::make_shared<ChatsControllerTestChatsModel>() : nullptr; break;
            case 3: messages = created ? std::make_shared<ChatsControllerTestMessagesModel>() : nullptr; break;
            case 4:
                container = created ? std::make_shared<CryptoContainer>(nullptr, nullptr, QString()) : nullptr;
                break;
            case 5: calls = created ? std::make_shared<ChatsControllerTestCallModel>() : nullptr; break;
            case 6: packer = created ? std::make_shared<ChatsControllerTestPacker>() : nullptr; break;
            case 7: restorer = created ? std::make_shared<ChatsControllerTestRestorer>() : nullptr; break;
            }
            ChatsController controller(nullptr, nullptr, nullptr, contacts, contactsDependency, chats, messages,
                                       container, calls, packer, restorer, dispatcher_);
            ChatsControllerSignalCounter counter(&controller);
            // Opened just before initialize() and closed right after it, so the text holds only
            // what the start wrote.
            testing::internal::CaptureStderr();
            EXPECT_FALSE(controller.initialize()) << dependency;
            const std::string err = testing::internal::GetCapturedStderr();
            // A null pointer and an object that was never started must be told apart by their
            // message.
            const std::string expected = created ? "]: an instance of a dependent core component has not been initialized"
                                                 : "]: an instance of a dependent core component has not been created";
            // Counting all "[DCHECK" marks as well as the expected text shows that the start
            // reports one problem and no follow-up ones.
            EXPECT_EQ(chatsControllerOccurrences(err, "[DCHECK"), 1) << dependency << err;
            EXPECT_EQ(chatsControllerOccurrences(err, expected), 1) << dependency << err;
            EXPECT_FALSE(controller.isInitialized());

            // A failed start must leave no connection behind. These signals come from the
            // fixture's models, which the controller still holds except where the current case
            // replaced one.
            emit messages_->callbackLastMessageChanged(1, 2);
            emit chats_->callbackChatDeletedOnOtherDevice(1);
            emit packer_->progressChanged(5);
            // Gives queued calls a chance to arrive; without it, a leftover queued connection
            // would go unnoticed.
            QCoreApplication::processEvents();
            EXPECT_TRUE(counter.takeEmitted().isEmpty()) << dependency;
            // After a successful start, callbackChatDeletedOnOtherDevice makes the controller
            // remove the chat's messages, so an empty list shows that the handler did not run.
            EXPECT_TRUE(messages_->removedChats.isEmpty());
        }
    }
}

// Goes through start, stop and start again. The last pass matters most: connections left over from
// the first start would make each row fire twice.
TEST_F(ChatsControllerTest, EveryPassedOnRowGivesOneSignalWithTheModelsArgumentsAlsoAfterARestart)
{
    const auto controller = makeController();
    // Must exist before initialize(). A connect() by name that finds no match still compiles and
    // only logs a warning at run time, so the log is where a typing error shows.
    LogCapture connectWarnings("default", QtWarningMsg);
    ASSERT_TRUE(controller->initialize());
    // The rows wired by name found their signal and slot.
    EXPECT_TRUE(connectWarnings.lines().filter(QStringLiteral("QObject::connect")).isEmpty())
        << connectWarnings.lines().join(QLatin1Char('\n')).toStdString();
    expectEveryPassedOnRowOnce(controller.get());

    controller->deInitialize();
    // Created after the stop, so it counts only what the stopped controller would still let
    // through.
    ChatsControllerSignalCounter counter(controller.get());
    for (const Row& row : passedOnRows())
        row.emitFromModel();
    EXPECT_TRUE(counter.takeEmitted().isEmpty());

    ASSERT_TRUE(controller->initialize());
    expectEveryPassedOnRowOnce(controller.get());
}

// Separates queued from direct wiring by counting posted calls. The totals are exact, so any
// further queued call to the controller would upset them.
TEST_F(ChatsControllerTest, TheFourQueuedRowsActOnlyFromTheEventLoop)
{
    const auto controller = makeController();
    ASSERT_TRUE(controller->initialize());
    ChatsControllerQueuedCallCounter queued;
    controller->installEventFilter(&queued);

    // In a queued call the arguments are copied into the event, which requires their types to be
    // known to Qt's meta-type system; the NewChatOk result in the first row depends on that.
    const QList<std::function<void()>> rows{
        [this] { emit chats_->callbackCreateGroupChatV3Result(4, NewChatOk); },
        [this] { emit messages_->callbackMessageDeliveryStatusChanged(4, 8); },
        [this] { emit messages_->callbackMessageAdded(4, 8); },
        [this] { emit dispatcher_->callbackStateChanged(nullptr); },
    };
    for (int i = 0; i < rows.size(); ++i) {
        rows.at(i)();
        // Right after emitting, only the earlier rows have been counted. For i = 2 the count is
        // still 2, and it becomes 3 once the event loop has run.
        EXPECT_EQ(queued.count, i) << i;
        QCoreApplication::processEvents();
        EXPECT_EQ(queued.count, i + 1) << i;
    }

    // A directly wired row posts nothing.
    emit messages_->callbackMessageEdited(4, 8);
    emit chats_->callbackChatMembersUpdated(4);
    QCoreApplication::processEvents();
    EXPECT_EQ(queued.count, rows.size());

    controller->deInitialize();
    controller->initialize();
    emit messages_->callbackMessageAdded(4, 8);
    QCoreApplication::processEvents();
    // One more call than before, so 5 in total. A connection that survived deInitialize() would
    // deliver the signal twice and give 6.
    EXPECT_EQ(queued.count, rows.size() + 1);
    // The counter is declared after the controller and is destroyed before it, so it is detached
    // while both exist.
    controller->removeEventFilter(&queued);
}

// Fixes the order within one emission: listeners hear of the deletion while the messages are still
// there, and only then are they removed. Reversing the two steps would leave listeners nothing to
// look up.
TEST_F(ChatsControllerTest, AChatDeletedOnAnotherDeviceIsAnnouncedBeforeItsMessagesGo)
{
    const auto controller = makeController();
    ASSERT_TRUE(controller->initialize());
    // The placeholder pair makes a missed announcement visible. The list turns empty only if the
    // handler ran and found nothing removed yet.
    QList<QPair<qint64, bool>> removedWhenAnnounced{{-1, true}};
    QObject::connect(controller.get(), &ChatsController::callbackChatDeletedOnOtherDevice, controller.get(),
                     [&](qlonglong) { removedWhenAnnounced = messages_->removedChats; });

    emit chats_->callbackChatDeletedOnOtherDevice(12);
    EXPECT_TRUE(removedWhenAnnounced.isEmpty());
    // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
    // inside the template and the braces.
    EXPECT_EQ(messages_->removedChats, (QList<QPair<qint64, bool>>{{12, true}}));
    EXPECT_EQ(calls_->deletedChats, QList<qint64>{12});
}

// Covers a signal that leads to a call on another model instead of a controller signal, and two
// that must lead to no controller signal at all.
TEST_F(ChatsControllerTest, ARemovedChatIsDroppedByTheMessagesModelAndAScreenshotNoticeDoesNothing)
{
    const auto controller = makeController();
    ASSERT_TRUE(controller->initialize());
    ChatsControllerSignalCounter counter(controller.get());

    emit chats_->chatRemovedInternal(6, 60);
    emit messages_->callbackScreenshotTaken(6, "taker", "mate", QDateTime::currentDateTimeUtc());
    emit chats_->callbackUserJoinedMessengerServiceMessageRecieved(6);
    // The absence of signals means something only after queued calls have had their turn.
    QCoreApplication::processEvents();

    EXPECT_EQ(messages_->droppedChats, (QList<QPair<qint64, qint64>>{{6, 60}}));
    EXPECT_TRUE(counter.takeEmitted().isEmpty());

    controller->deInitialize();
    emit chats_->chatRemovedInternal(7, 70);
    // Still 1, because chat 7 was announced after the stop and must not reach the messages model.
    EXPECT_EQ(messages_->droppedChats.size(), 1);
}

// Checks both the limit of ten and the order, after first checking that an empty chat list gives
// no photos.
TEST_F(ChatsControllerTest, TheBigPhotosOfTheFirstTenChatsAreRememberedInListOrder)
{
    {
        // The inner scope destroys this controller before the second one is made on the same
        // models, so only one reacts at a time.
        const auto controller = makeController();
        ASSERT_TRUE(controller->initialize());
        EXPECT_TRUE(contacts_->rememberedBigPhotos.isEmpty());
    }
    QList<qint64> firstTen;
    for (qint64 id = 1; id <= 25; ++id) {
        // Ids fall as chats are added: 993, 986, down to 930 for the tenth and 825 for the last.
        // Sorting by id would put 825 first, so only the order of adding gives the expected list.
        const qint64 chatId = 1000 - id * 7;
        chats_->add(chatId, int(id % 2), id);
        if (id <= 10)
            firstTen << chatId;
    }
    const auto controller = makeController();
    ASSERT_TRUE(controller->initialize());
    EXPECT_EQ(contacts_->rememberedBigPhotos, firstTen);
}

// Meta-type lookup by name compares text, so "CoreApi::X" and "::CoreApi::X" are separate names
// and both must be registered. The controller is not started here, so the names have to resolve
// without initialize().
TEST_F(ChatsControllerTest, TheChatEnumerationsResolveUnderBothNames)
{
    const auto controller = makeController();
    for (const char* name : {"NewChatResult", "LeaveChatResult", "DeleteChatResult", "CloseChatResult",
                             "UpdateChatResult", "SetAdminResult", "ChatMemberRole"}) {
        const QByteArray plain = QByteArray("CoreApi::") + name;
        const int id = QMetaType::type(plain.constData());
        // Needed next to the equality below: two unregistered names would both give UnknownType
        // and would wrongly count as equal.
        EXPECT_NE(id, int(QMetaType::UnknownType)) << name;
        EXPECT_EQ(QMetaType::type(("::" + plain).constData()), id) << name;
    }
    // Ties the name to the C++ type itself, which comparing two names with each other cannot do.
    EXPECT_EQ(QMetaType::type("::CoreApi::NewChatResult"), qMetaTypeId<NewChatResult>());
    // For these types only the form with leading colons is required.
    for (const char* name : {"::CoreApi::ChatScreenshonTakenResult", "::CoreApi::MessagesIdsResult",
                             "::CoreApi::StringResult", "::CoreApi::BoolResult", "::CoreApi::ByteArrayResult",
                             "::CoreApi::ByteArrayOpResult", "::CoreApi::DateTimeResult", "::CoreApi::IntResult",
                             "::CoreApi::Int64Result", "::CoreApi::Int64ListResult"})
        EXPECT_NE(QMetaType::type(name), int(QMetaType::UnknownType)) << name;
}
