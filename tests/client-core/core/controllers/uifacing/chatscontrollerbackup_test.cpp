/*
 * Drives a ChatsController through sending a backup, restoring one and the chat command that sends
 * the session log, and checks the result codes, the container's files and what the fake message
 * model was asked to send. The constructor prepares the fakes and the container and then calls
 * start(), which builds the controller with a fixed clock so that dated file names can be compared
 * literally. Tests call start() again to run without an account model or without a platform.
 * Answers are expected before the request returns, so no test here runs an event loop.
 */
#include "chatscontrollerfixture.h"

#include "support/fakeaccountmodel.h"
#include "support/testplatform.h"

#include <QFile>

using namespace CoreApi;

namespace {

constexpr qint64 kBackupMe = 7;
constexpr qint64 kBackupPeer = 8;
constexpr qint64 kBackupPrivate = 11;
constexpr qint64 kBackupGroup = 12;
constexpr qint64 kBackupMessage = 70;

// Both dated names in these tests come from this one instant. The backup name writes it as day,
// month, two-digit year and then the time, giving 17_12_26_05_06_07, while the log name uses
// 2026.12.17-05:06:07. A change here has to be repeated in each literal.
const QDateTime kBackupNow(QDate(2026, 12, 17), QTime(5, 6, 7));
const QString kBackupPath = QStringLiteral("/.backup_17_12_26_05_06_07");

}  // namespace

class ChatsControllerBackupTest : public ChatsControllerFixture
{
protected:
    // The chats, the contact id and the container are in place before start(), so the controller
    // is built and initialised on complete data. The private chat belongs to contact 7, the
    // account itself, which the tests of sending and restoring rely on.
    ChatsControllerBackupTest()
    {
        contacts_->myContactId = kBackupMe;
        chats_->add(kBackupPrivate, Private, 1001, kBackupMe);
        chats_->add(kBackupGroup, GroupChat, 1002);
        chats_->newSingleChatId = kBackupPrivate;
        createContainer();
        messages_->operationResult = UserMessagesModelInterface::Success;
        start(platform_, account_);
    }

    // Replaces the controller under test. The old one is deinitialised first, because it shares
    // the fixture's fakes with its successor and would otherwise still be active beside it. A
    // QSignalSpy made before this call stays bound to the old controller.
    void start(const std::shared_ptr<PlatformInterface>& platform,
               const std::shared_ptr<AccountModelInternalInterface>& account)
    {
        if (controller_)
            controller_->deInitialize();
        controller_ = makeController(platform, account);
        controller_->setObjectName(QStringLiteral("chats"));
        // Without the fixed clock the generated file names would follow the real time and match no
        // literal.
        controller_->setLocalClock([] { return kBackupNow; });
        controller_->initialize();
    }

    // Opening with WriteOnly truncates, so an empty array leaves an existing log of zero bytes,
    // which is a different case from no log at all. A failed ASSERT_TRUE only leaves this helper;
    // the calling test goes on.
    void writeLog(const QByteArray& bytes)
    {
        QFile log(platform_->logFilePath());
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write(bytes);
    }

    // The delegate writes to a local by reference, so it must run before this method returns. If
    // no answer comes in that time, the result is -1.
    int sendText(qint64 chatId, const QString& text)
    {
        int answer = -1;
        controller_->sendChatMessageV3(
            chatId, text, SendOptions(),
            ChatSendMessageResultDelegate::direct([&](SendMessageResult result, qint64) { answer = result; }));
        return answer;
    }

    // A received backup message of the account in its private chat.
    void backupMessage(qint64 messageId, const QString& fileName)
    {
        // Fills one entry for each property that a restore reads, keyed by the message id. A test
        // can then remove or change a single entry and leave the rest valid. State 3 is one with
        // which the restore goes through.
        messages_->typeIdentifiers[messageId] = "com.zorvek.backup";
        messages_->messageContactIds[messageId] = kBackupMe;
        messages_->messageChatIds[messageId] = kBackupPrivate;
        messages_->contentStates[messageId] = 3;
        messages_->contentFileNames[messageId] = fileName;
    }

    // The spy lives for one request, so its count covers this request alone. EXPECT_EQ is used
    // because the ASSERT macros need a void function, and the check for an empty list keeps
    // first() from being called without an element.
    int restore(qint64 messageId)
    {
        QSignalSpy results(controller_.get(), &ChatsGeneratedInterface::callbackRestoreBackupResult);
        controller_->requestRestoreBackup(messageId);
        EXPECT_EQ(results.size(), 1);
        return results.isEmpty() ? -1 : results.first().first().value<RestoreBackupResult>();
    }

    // Member initialisers run before the constructor's body, so both objects exist when it calls
    // start(). The controller is declared last and is therefore released first.
    std::shared_ptr<TestPlatform> platform_ = std::make_shared<TestPlatform>();
    std::shared_ptr<FakeAccountModel> account_ = std::make_shared<FakeAccountModel>();
    std::shared_ptr<ChatsController> controller_;
};

TEST_F(ChatsControllerBackupTest, ABackupIsPackedIntoADatedFileAndSentToThePrivateChat)
{
    packer_->packSucceeds = true;
    // An older backup of the same second is removed with what was stored with it.
    ASSERT_TRUE(writeContainerFile(kBackupPath, QByteArrayLiteral("an older backup of this second")));
    // Marks the old file, so that the empty attribute read after the request shows that the new
    // backup inherited nothing from it.
    ASSERT_TRUE(container_->setExtAttributes(kBackupPath, QStringLiteral("messageID"), QStringLiteral("5")));
    QSignalSpy results(controller_.get(), &ChatsGeneratedInterface::callbackSendBackupResult);

    controller_->requestSendBackup();

    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.first().first().value<SendBackupResult>(), SendBackupOk);
    EXPECT_EQ(packer_->packedPaths, QStringList{kBackupPath});
    EXPECT_EQ(readContainerFile(kBackupPath), packer_->packBytes);
    EXPECT_EQ(container_->getFileType(kBackupPath).value, QStringLiteral("com.zorvek.backup"));
    EXPECT_TRUE(container_->getExtAttributes(kBackupPath, QStringLiteral("messageID")).value.isEmpty());
    // The target chat is asked for by the account's own contact id, 7. The file then goes to chat
    // 11, the id the fake was given for a new single chat.
    EXPECT_EQ(chats_->groupRequests, QStringList{QStringLiteral("requestOpenSingleChat 7")});
    ASSERT_EQ(messages_->sentFiles.size(), 1);
    const FakeUserMessagesModel::SentFile& sent = messages_->sentFiles.first();
    EXPECT_EQ(sent.chatId, kBackupPrivate);
    EXPECT_TRUE(sent.text.isEmpty());
    EXPECT_EQ(sent.file.contentFileName, kBackupPath);
    EXPECT_EQ(sent.file.fileMimeType, QByteArrayLiteral("com.zorvek.backup"));
    // The file was closed before it was sent.
    EXPECT_EQ(sent.file.contentFileSize, packer_->packBytes.size());
}

TEST_F(ChatsControllerBackupTest, ABackupThatCannotBeWrittenOrPackedIsNotSent)
{
    QSignalSpy results(controller_.get(), &ChatsGeneratedInterface::callbackSendBackupResult);
    {
        // A writer holding the path keeps it from being removed or opened.
        const std::unique_ptr<FileGeneratedInterface> holder = container_->openFile(kBackupPath);
        ASSERT_EQ(holder->open(FileOpenMode::Write), FileOpStatus::Ok);
        controller_->requestSendBackup();
        // The path has to be free again before the second request, or that one would also stop at
        // the file and never reach the packer.
        holder->close();
    }
    packer_->packSucceeds = false;
    controller_->requestSendBackup();

    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results.at(0).first().value<SendBackupResult>(), SendBackupFileNotWritable);
    EXPECT_EQ(results.at(1).first().value<SendBackupResult>(), SendBackupPackingFailed);
    // Two requests but one packed path: the first failed before packing, the second inside it.
    EXPECT_EQ(packer_->packedPaths, QStringList{kBackupPath});
    EXPECT_TRUE(messages_->sentFiles.isEmpty());
}

TEST_F(ChatsControllerBackupTest, TheAccountsOwnBackupIsRestored)
{
    ASSERT_TRUE(writeContainerFile(QStringLiteral("/.chats/b"), QByteArrayLiteral("packed contacts")));
    backupMessage(kBackupMessage, QStringLiteral("/.chats/b"));
    restorer_->restoreSucceeds = true;
    EXPECT_EQ(restore(kBackupMessage), RestoreBackupOk);
    EXPECT_EQ(restorer_->restoredBytes, QList<QByteArray>{QByteArrayLiteral("packed contacts")});

    // Content still waiting for its upload is on this device too.
    messages_->contentStates[kBackupMessage] = 7;
    EXPECT_EQ(restore(kBackupMessage), RestoreBackupOk);
    restorer_->restoreSucceeds = false;
    EXPECT_EQ(restore(kBackupMessage), RestoreBackupRestorerFailed);
    // The third entry belongs to the failed restore: the file was read and handed over, and the
    // restorer itself refused it.
    EXPECT_EQ(restorer_->restoredBytes.size(), 3);
}

TEST_F(ChatsControllerBackupTest, ARestoreStopsAtTheFirstFailedStep)
{
    ASSERT_TRUE(writeContainerFile(QStringLiteral("/.chats/b"), QByteArrayLiteral("packed contacts")));
    // Each change spoils one property of an otherwise valid message, so the expected result can be
    // traced to that property.
    struct Case
    {
        const char* what;
        std::function<void(qint64)> change;
        RestoreBackupResult result;
    };
    FakeUserMessagesModel* m = messages_.get();
    // A missing entry stands for a property that cannot be read and gives
    // RestoreBackupMessageUnreadable. An entry that is present but unsuitable gives the result of
    // its own step, for instance an empty file name gives RestoreBackupFileUnreadable.
    const Case cases[] = {
        {"unknown message", [m](qint64 id) { m->typeIdentifiers.remove(id); }, RestoreBackupMessageUnreadable},
        {"a text message", [m](qint64 id) { m->typeIdentifiers[id] = "com.zorvek.textmessage"; },
         RestoreBackupNotABackup},
        {"another user's backup", [m](qint64 id) { m->messageContactIds[id] = kBackupPeer; }, RestoreBackupNotABackup},
        {"a backup outside the private chat", [m](qint64 id) { m->messageChatIds[id] = kBackupGroup; },
         RestoreBackupNotABackup},
        {"sender unreadable", [m](qint64 id) { m->messageContactIds.remove(id); }, RestoreBackupMessageUnreadable},
        {"content only on the server", [m](qint64 id) { m->contentStates[id] = 1; }, RestoreBackupContentMissing},
        {"content state unreadable", [m](qint64 id) { m->contentStates.remove(id); }, RestoreBackupMessageUnreadable},
        {"file name unreadable", [m](qint64 id) { m->contentFileNames.remove(id); }, RestoreBackupMessageUnreadable},
        {"no file name", [m](qint64 id) { m->contentFileNames[id] = QString(); }, RestoreBackupFileUnreadable},
        {"no such file", [m](qint64 id) { m->contentFileNames[id] = QStringLiteral("/.chats/gone"); },
         RestoreBackupFileUnreadable},
    };
    // Set to succeed, so that a case that wrongly got as far as the restorer would report
    // RestoreBackupOk and fail the comparison.
    restorer_->restoreSucceeds = true;
    // Each case gets an id of its own, 70 to 79 for the ten cases, so nothing left from one case
    // can affect the next.
    qint64 messageId = kBackupMessage;
    for (const Case& c : cases) {
        backupMessage(messageId, QStringLiteral("/.chats/b"));
        c.change(messageId);
        EXPECT_EQ(restore(messageId), c.result) << c.what;
        ++messageId;
    }
    EXPECT_TRUE(restorer_->restoredBytes.isEmpty());
}

TEST_F(ChatsControllerBackupTest, TheLogCommandSendsTheSessionLogIntoTheChat)
{
    writeLog("first line\nsecond line\n");
    account_->setCurrentCredential(2, QStringLiteral("alice+x@example.com"));
    // The command is answered as not sent although a file goes out, because the typed text itself
    // never becomes a message.
    EXPECT_EQ(sendText(kBackupGroup, QStringLiteral("/sendLogs")), SendMessageNotSent);

    const QString path = QStringLiteral("/logs_alice+x@example.com_2026.12.17-05:06:07.txt");
    EXPECT_EQ(readContainerFile(path), QByteArrayLiteral("first line\nsecond line\n"));
    EXPECT_TRUE(messages_->sentTexts.isEmpty());
    ASSERT_EQ(messages_->sentFiles.size(), 1);
    const FakeUserMessagesModel::SentFile& sent = messages_->sentFiles.first();
    EXPECT_EQ(sent.chatId, kBackupGroup);
    EXPECT_EQ(sent.text, QStringLiteral("Current session logs"));
    EXPECT_EQ(sent.file.contentFileName, path);
    // 11 bytes for the first line and 12 for the second, each with its line break.
    EXPECT_EQ(sent.file.contentFileSize, 23);
}

TEST_F(ChatsControllerBackupTest, TheLogFileNameKeepsTheCredentialInsideTheRoot)
{
    writeLog("log");
    // Slashes, the backslash and spaces each become an underscore, so "../x/y z\w" turns into
    // ".._x_y_z_w" and can name no other directory. Dots and the plus sign stay. An empty
    // credential drops its separator as well, leaving one underscore after "logs".
    const struct
    {
        QString credential;
        QString path;
    } cases[] = {
        {QStringLiteral("../x/y z\\w"), QStringLiteral("/logs_.._x_y_z_w_2026.12.17-05:06:07.txt")},
        {QStringLiteral("+49 170"), QStringLiteral("/logs_+49_170_2026.12.17-05:06:07.txt")},
        {QString(), QStringLiteral("/logs_2026.12.17-05:06:07.txt")},
    };
    for (const auto& c : cases) {
        // Cleared so that the size check and first() refer to this case's file alone.
        messages_->sentFiles.clear();
        account_->setCurrentCredential(1, c.credential);
        sendText(kBackupGroup, QStringLiteral("/sendLogs"));
        ASSERT_EQ(messages_->sentFiles.size(), 1) << c.credential.toStdString();
        EXPECT_EQ(messages_->sentFiles.first().file.contentFileName, c.path);
        EXPECT_EQ(readContainerFile(c.path), QByteArrayLiteral("log"));
    }

    // Without an account model the name carries no credential.
    start(platform_, nullptr);
    // The case with the empty credential has already created a file of this very name.
    container_->removeFile(QStringLiteral("/logs_2026.12.17-05:06:07.txt"));
    messages_->sentFiles.clear();
    sendText(kBackupGroup, QStringLiteral("/sendLogs"));
    ASSERT_EQ(messages_->sentFiles.size(), 1);
    EXPECT_EQ(messages_->sentFiles.first().file.contentFileName, QStringLiteral("/logs_2026.12.17-05:06:07.txt"));
}

TEST_F(ChatsControllerBackupTest, AMissingLogIsNotSentAndTheCommandIsStillNotText)
{
    LogCapture log;
    // No log file, then an empty one, then no platform at all.
    EXPECT_EQ(sendText(kBackupGroup, QStringLiteral("/sendLogs")), SendMessageNotSent);
    writeLog(QByteArray());
    EXPECT_EQ(sendText(kBackupGroup, QStringLiteral("/sendLogs")), SendMessageNotSent);
    // The log has content again, so the missing platform is the only reason left for not sending.
    writeLog("log");
    start(nullptr, account_);
    EXPECT_EQ(sendText(kBackupGroup, QStringLiteral("/sendLogs")), SendMessageNotSent);

    EXPECT_TRUE(messages_->sentFiles.isEmpty());
    EXPECT_TRUE(messages_->sentTexts.isEmpty());
    // A failed command must not leave a partial or empty log copy in the container either.
    for (const FileInfo& file : container_->getFileInfos(QStringLiteral("/"), true))
        EXPECT_FALSE(file.name.startsWith(QStringLiteral("logs_"))) << file.name.toStdString();
    EXPECT_TRUE(controllerLogLines(log).isEmpty()) << controllerLogLines(log).join('\n').toStdString();
}

TEST_F(ChatsControllerBackupTest, OnlyTheExactCommandWordIsACommand)
{
    // With a log present, a text wrongly taken for the command would send a file and be noticed.
    writeLog("log");
    LogCapture log("c.chats.cn", QtDebugMsg);
    // The comparison is exact: another letter case or a trailing space makes it ordinary text.
    EXPECT_EQ(sendText(kBackupGroup, QStringLiteral("/SendLogs")), SendMessageOk);
    EXPECT_EQ(sendText(kBackupGroup, QStringLiteral("/sendLogs ")), SendMessageOk);
    EXPECT_TRUE(messages_->sentFiles.isEmpty());

    // The crash command only writes its line and is then sent as text.
    EXPECT_EQ(sendText(kBackupGroup, QStringLiteral("/produceDebugCrashNative")), SendMessageOk);
    EXPECT_EQ(log.lines().filter(QStringLiteral("BreakPad")),
              QStringList{QStringLiteral("chats BreakPad: /produceDebugCrashNative")});

    QStringList texts;
    for (const FakeUserMessagesModel::SentText& sent : messages_->sentTexts)
        texts << sent.text;
    // The texts arrive unaltered and in order, the trailing space included.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("/SendLogs"), QStringLiteral("/sendLogs "),
                                  QStringLiteral("/produceDebugCrashNative")}));
}
