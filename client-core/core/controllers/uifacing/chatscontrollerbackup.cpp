/*
 * Answers two typed chat commands and moves the account's data out to, and back in from, a backup
 * file in the crypto container. Logs and backups take the same path out: a file is opened in the
 * container, written, closed, and then sent by its path as a chat message. Restoring goes the
 * other way, from a message id through checks on the message's type, sender, chat and content
 * state to the container file and the storage restorer. Both request methods emit the result code
 * of the method that does the work.
 */
#include "core/controllers/uifacing/chatscontroller.h"

#include "core/components/platforminterface.h"
#include "core/cryptocontainer/cryptocontainerinterface.h"
#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/models/accountmodelinternalinterface.h"
#include "core/models/chatinfointerface.h"
#include "core/models/chatsmodelinterface.h"
#include "core/models/contactsmodelinterface.h"
#include "core/storages/storagepackerinterface.h"
#include "core/storages/storagerestorerinterface.h"

#include <QFile>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcChatsController)

namespace CoreApi {

namespace {

const QString kChatsBackupFileType = QStringLiteral("com.zorvek.backup");
const QString kChatsBackupSendLogsCommand = QStringLiteral("/sendLogs");
const QString kChatsBackupCrashCommand = QStringLiteral("/produceDebugCrashNative");

// Message content states from which the file is on this device.
constexpr int kChatsBackupContentAvailable = 3;
constexpr int kChatsBackupContentAvailableForUpload = 7;

// The credential as part of a container file name: nothing in it may name a
// directory or leave the name.
QString chatsBackupFileNamePart(const QString& text)
{
    // Replaces one UTF-16 unit at a time, so the length stays the same and a character outside the
    // basic plane becomes two underscores. For example "a/b@c:d" becomes "a_b@c_d".
    QString part = text;
    for (QChar& c : part) {
        // Compared by ASCII ranges rather than QChar::isLetter, which would also let through
        // letters of other alphabets.
        const ushort u = c.unicode();
        const bool kept = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '@'
                          || u == '.' || u == '_' || u == '+' || u == '-';
        if (!kept)
            c = QLatin1Char('_');
    }
    return part;
}

}  // namespace

void ChatsController::setLocalClock(std::function<QDateTime()> clock)
{
    // sendLogsToChat and sendBackup call the clock without testing it, so it must hold a callable
    // by then: an empty std::function throws when called.
    localClock = std::move(clock);
}

// --- chat commands ------------------------------------------------------------------

bool ChatsController::handleChatCommand(qint64 chatId, const QString& text)
{
    // Only the whole text counts, with case and spaces. True means that the text was consumed as a
    // command, even if no log could be sent.
    if (text == kChatsBackupSendLogsCommand) {
        sendLogsToChat(chatId);
        return true;
    }
    // This command leaves only a debug line and returns false, the same as ordinary text.
    if (text == kChatsBackupCrashCommand)
        qCDebug(lcChatsController).noquote() << objectName() << "BreakPad: /produceDebugCrashNative";
    return false;
}

void ChatsController::sendLogsToChat(qint64 chatId)
{
    // Every failure is silent: the command is used when something is wrong already.
    if (!platform)
        return;
    QString path = QStringLiteral("/logs_");
    // Without an account model or a credential the name carries just the time, so logs can be sent
    // before anyone is signed in.
    const QString credential = accountModel ? accountModel->getCurrentCredentialOrigin() : QString();
    if (!credential.isEmpty())
        path += chatsBackupFileNamePart(credential) + QLatin1Char('_');
    path += localClock().toString(QStringLiteral("yyyy.MM.dd-hh:mm:ss")) + QStringLiteral(".txt");

    // Stays empty when the log is missing, cannot be opened or holds nothing. All three cases end
    // below before a container file is made.
    QByteArray content;
    {
        QFile log(platform->logFilePath());
        if (log.exists() && log.open(QIODevice::ReadOnly))
            content = log.readAll();
    }
    if (content.isEmpty())
        return;
    const std::unique_ptr<FileGeneratedInterface> file = cryptoContainer->openFile(path);
    if (!file)
        return;
    const bool written =
        file->open(FileOpenMode::Write) == FileOpStatus::Ok && file->write(content) == FileOpStatus::Ok;
    // Closed before sending, so that the message takes the file's final size.
    file->close();
    if (written)
        sendChatMessageWithFile(chatId, file->filePath(), QStringLiteral("Current session logs"));
}

// --- backups ------------------------------------------------------------------------

void ChatsController::requestSendBackup()
{
    emit callbackSendBackupResult(sendBackup());
}

SendBackupResult ChatsController::sendBackup()
{
    const QString path =
        QStringLiteral("/.backup_") + localClock().toString(QStringLiteral("dd_MM_yy_hh_mm_ss"));
    // A backup of the same second replaces the older one.
    cryptoContainer->removeFile(path);
    const std::unique_ptr<FileGeneratedInterface> file = cryptoContainer->openFile(path);
    if (!file)
        return SendBackupFileNotWritable;
    file->setFileType(kChatsBackupFileType);
    if (file->open(FileOpenMode::Write) != FileOpStatus::Ok)
        return SendBackupFileNotWritable;
    // The result is checked only after the close, so the file is closed on failure too, and a
    // message never goes out for a backup that was not packed.
    const bool packed = storagePacker->pack(*file);
    file->close();
    if (!packed)
        return SendBackupPackingFailed;
    // The chat with the account's own contact id is where the backup goes, which matches the
    // sender and private chat checks in restoreBackup.
    const qint64 privateChatId = chatsModel->requestOpenSingleChat(contactsModel->getMyContactId());
    sendChatMessageWithFile(privateChatId, file->filePath(), QString());
    return SendBackupOk;
}

void ChatsController::requestRestoreBackup(qlonglong messageId)
{
    emit callbackRestoreBackupResult(restoreBackup(messageId));
}

RestoreBackupResult ChatsController::restoreBackup(qint64 messageId)
{
    // The checks run from the message's type to its file, and the first that fails decides the
    // result. Nothing is opened or merged until all have passed.
    QByteArray type;
    if (userMessagesModel->getMessageMimeType(messageId, type) != 0)
        return RestoreBackupMessageUnreadable;
    // The same type string that sendBackup sets on the file, so changing it would make backups
    // already sent unrecognisable here.
    if (type != kChatsBackupFileType.toUtf8())
        return RestoreBackupNotABackup;
    // Only the account's own backup, kept in its private chat, is merged: a
    // file from anyone else would bring their contacts and certificates in.
    qint64 senderId = 0;
    qint64 chatId = 0;
    if (userMessagesModel->getMessageContactId(messageId, senderId) != 0
        || userMessagesModel->getMessageChatId(messageId, chatId) != 0)
        return RestoreBackupMessageUnreadable;
    ChatInfoInterface* info = chatInfo();
    // Without chat information the chat cannot be shown to be private, so the message is refused
    // like a foreign one.
    if (senderId != contactsModel->getMyContactId() || !info || !info->isChatPrivate(chatId))
        return RestoreBackupNotABackup;

    int state = 0;
    if (userMessagesModel->getMessageContentState(messageId, state) != 0)
        return RestoreBackupMessageUnreadable;
    // The type and sender can be known while the file itself is not yet on the device, which gets
    // a result of its own.
    if (state != kChatsBackupContentAvailable && state != kChatsBackupContentAvailableForUpload)
        return RestoreBackupContentMissing;
    QString fileName;
    if (userMessagesModel->getMessageContentFileName(messageId, fileName) != 0)
        return RestoreBackupMessageUnreadable;
    if (fileName.isEmpty())
        return RestoreBackupFileUnreadable;

    const std::unique_ptr<FileGeneratedInterface> file = cryptoContainer->openFile(fileName);
    if (!file || file->open(FileOpenMode::Read) != FileOpStatus::Ok)
        return RestoreBackupFileUnreadable;
    const bool restored = storageRestorer->restore(*file);
    file->close();
    return restored ? RestoreBackupOk : RestoreBackupRestorerFailed;
}

}  // namespace CoreApi
