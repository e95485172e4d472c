// The chat presenter's attachment actions and the automatic download.

#include "applicationsettings.h"
#include "models/imagemessageentry.h"
#include "multimedia/multimediadecoder.h"
#include "presenters/chatpresenter.h"
#include "repositories/imessagerepository.h"
#include "serviceregistry.h"
#include "services/applinkservice.h"
#include "services/ichatservice.h"
#include "services/icontainerfileservice.h"
#include "services/servicelookup.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

// Handles clicks on attachments, retries, saving and automatic download. Each path takes the entry
// from the message repository's cache, and the attachment's content state then decides what may
// happen. Transfers go to the chat service, exports to the container file service and viewable
// media to the link service. Some refusals reach the user through chatActionError, while a missing
// service or an uncached message mostly ends the call quietly.
QSharedPointer<AttachmentMessageEntry> attachmentOf(const QSharedPointer<MessageEntry>& entry)
{
    if (!entry || !entry->hasAttachment())
        return {};
    // The cast gives null when the entry is of another class, so one null test by the caller
    // covers no entry, no attachment and the wrong type.
    return entry.dynamicCast<AttachmentMessageEntry>();
}

// When this is true, attachmentOf() for the same entry is not null. Saving and
// getAttachmentFiles() dereference its result on that ground, without a test of their own.
bool attachmentIsAvailable(const QSharedPointer<MessageEntry>& entry)
{
    const QSharedPointer<AttachmentMessageEntry> attachment = attachmentOf(entry);
    return attachment && attachment->contentState() == MessageContentStates::ContentAvailable;
}

}  // namespace

// Gives one click a meaning by state: start a transfer that is waiting, stop one that is running,
// cancel an export, or open content that is present.
void ChatPresenter::handleAttachmentClicked(Int64 messageId)
{
    qWarning() << Q_FUNC_INFO;
    const auto messages = ServiceRegistry::instance().get<IMessageRepository>();
    if (!messages) {
        qCritical().noquote() << objectName() << "handleAttachmentClicked" << "Message repository is not available!";
        return;
    }
    const QSharedPointer<MessageEntry> entry = messages->cachedMessage(messageId);
    if (!entry)
        return;
    // Stays -1 for anything but an image with resizes. Otherwise it is the index of the last
    // resize: three resizes give 2.
    int resizeIndex = -1;
    if (entry->type() == MessageEntry::Image) {
        if (const auto image = entry.dynamicCast<ImageMessageEntry>(); image && !image->resizes().isEmpty())
            resizeIndex = image->resizes().size() - 1;
    }
    const QSharedPointer<AttachmentMessageEntry> attachment = attachmentOf(entry);
    if (!attachment)
        return;
    const MessageContentStates::ContentState state = attachment->contentState();
    const qint64 chatId = boundChatId();
    // Runs before the switch, so ContentAvailable gets there only for formats the decoder does not
    // support. Without a link service the click does nothing; it does not fall back to an export.
    if (state == MessageContentStates::ContentAvailable && MultimediaDecoder::isSupportedFormat(attachment->filePath())) {
        if (AppLinkService* links = AppLinkServiceLookup::current())
            emit links->openMultimediaViewer(messageId, chatId, QString());
        return;
    }
    IChatService* chats = ChatServiceLookup::current();
    IContainerFileService* files = ContainerFileServiceLookup::current();
    // Either service may be null. Each case tests just the one it uses, so a missing file service
    // does not keep a download from being stopped.
    switch (state) {
    case MessageContentStates::ContentUploading:
        if (chats)
            chats->stopContentUpload(messageId);
        break;
    case MessageContentStates::ContentAvailableForDownload:
        if (chats)
            chats->startContentDownload(messageId, qint8(resizeIndex));
        break;
    case MessageContentStates::ContentDownloading:
        if (chats)
            chats->stopContentDownload(messageId);
        break;
    // ContentError shares this path, so a click on a failed attachment tries to export and open
    // it.
    case MessageContentStates::ContentAvailable:
    case MessageContentStates::ContentError:
        if (!files)
            break;
        // The service refuses to launch a sender's program or script.
        files->exportFileAndOpen(messageId, chatId, attachment->filePath());
        break;
    case MessageContentStates::ContentAvailableForUpload:
        if (chats)
            chats->startContentUpload(messageId);
        break;
    case MessageContentStates::ContentExporting:
        if (files)
            files->cancelExportFileFromContainerRequest(messageId, -1);
        break;
    default:
        qDebug() << "handleAttachmentClicked" << "Not supported yet";
        break;
    }
}

void ChatPresenter::onExportNotOpened(qint64 /*messageId*/, qint64 chatId, const QString& fileName, bool refused)
{
    // An export can end after the user has moved to another chat; its message is dropped then, so
    // it does not appear in the wrong one.
    if (chatId != boundChatId())
        return;
    emit chatActionError(refused ? tr("%1 was not opened, as it could run a program. Save it to open it yourself.").arg(fileName)
                                 : tr("No program on this computer opens %1. Save it to open it elsewhere.").arg(fileName));
}

void ChatPresenter::retrySending(Int64 messageId)
{
    const auto messages = ServiceRegistry::instance().get<IMessageRepository>();
    IChatService* chats = ChatServiceLookup::current();
    // A file's retry only uploads again: a click's other meanings (open,
    // stop) are not what "Retry" says.
    const QSharedPointer<MessageEntry> entry = messages ? messages->cachedMessage(messageId) : nullptr;
    // Null for a message without an attachment, but also when the repository or the cached entry
    // is missing. All of these go on to resendMessage() below; a known attachment returns before
    // it.
    if (const auto attachment = attachmentOf(entry)) {
        const auto state = attachment->contentState();
        // A forward found without its source may find it again (it was not
        // gone, or came back): the core looks at each press, and only its
        // answer tells whether it can still be sent.
        const bool sourceLost = state == MessageContentStates::ContentAbsent && entry->forwarded();
        if (chats && (state == MessageContentStates::ContentAvailableForUpload || sourceLost)) {
            // Remembered now because the answer may come after another chat has been bound. The
            // error is then shown only if this chat is still the bound one.
            const qint64 chatId = entry->chatId();
            chats->retryContentUpload(messageId, ContentRetryDelegate(this, [this, chatId](qint64, bool sendable) {
                                          if (!sendable && isBoundChat(chatId))
                                              emit chatActionError(cannotBeSentText());
                                      }));
        } else if (state == MessageContentStates::ContentAbsent) {
            // Reached by an absent file that is not a forward: there is no source to look for, so
            // the user is told without asking the core. A forward without its source also lands
            // here when the chat service is missing.
            emit chatActionError(cannotBeSentText());
        }
        // In other states, such as an upload under way, a retry changes nothing.
        return;
    }
    if (chats)
        chats->resendMessage(messageId);
}

QString ChatPresenter::cannotBeSentText()
{
    return tr("This can no longer be sent: its file is not on this computer.");
}

void ChatPresenter::handleAttachmentSaveToClicked(Int64 messageId, QUrl saveFileUrl)
{
    const auto messages = ServiceRegistry::instance().get<IMessageRepository>();
    if (!messages) {
        qCritical().noquote() << objectName() << "handleAttachmentSaveToClicked"
                              << "Message repository is not available!";
        return;
    }
    const QSharedPointer<MessageEntry> entry = messages->cachedMessage(messageId);
    if (!attachmentIsAvailable(entry))
        return;
    IContainerFileService* files = ContainerFileServiceLookup::current();
    if (!files)
        return;
    // toLocalFile() returns an empty string for a URL that is not a local file, and a path ending
    // in a slash has no file name. Both give an empty name and stop below.
    const QFileInfo target(saveFileUrl.toLocalFile());
    const QString fileName = target.fileName();
    if (fileName.isEmpty())
        return;
    // The chosen path is passed in two parts: /home/u/a.pdf becomes the directory /home/u and the
    // name a.pdf. The attachment is not null here, as attachmentIsAvailable() has been checked.
    files->exportFileToDirectory(messageId, boundChatId(), attachmentOf(entry)->filePath(),
                                 QDir::toNativeSeparators(target.absolutePath()), fileName);
}

// Returns the URLs of all wanted files or none: one unavailable file discards the whole list.
QVariantList ChatPresenter::getAttachmentFiles(Int64 messageId)
{
    const auto messages = ServiceRegistry::instance().get<IMessageRepository>();
    if (!messages) {
        qCCritical(lcChatPresenter).noquote() << objectName() << "getAttachmentFiles"
                                              << "Message repository is not available!";
        return {};
    }
    QList<qint64> ids;
    // As soon as anything is selected the selection decides and messageId is ignored. Selected
    // messages without an attachment are left out, so a selection of text messages alone gives an
    // empty list and no error.
    if (selection_.isEmpty()) {
        ids.append(messageId);
    } else {
        for (const SelectedMessageInfo& info : qAsConst(selection_)) {
            if (info.hasAttachment)
                ids.append(info.messageId);
        }
    }
    QVariantList urls;
    bool failed = false;
    for (const qint64 id : qAsConst(ids)) {
        const QSharedPointer<MessageEntry> entry = messages->cachedMessage(id);
        if (!entry) {
            qCWarning(lcChatPresenter) << "getAttachmentFiles" << "Unable to get a MessageEntry instance";
            failed = true;
            break;
        }
        if (!attachmentIsAvailable(entry)) {
            qCWarning(lcChatPresenter) << "getAttachmentFiles"
                                       << "Previously 'downloaded' message content is not available now.";
            failed = true;
            break;
        }
        QUrl url;
        url.setScheme(QStringLiteral("container"));
        // DecodedMode takes the path literally, so a percent sign in a file name stays one:
        // "a%20b.txt" is not turned into "a b.txt".
        url.setPath(attachmentOf(entry)->filePath(), QUrl::DecodedMode);
        urls.append(url);
    }
    if (!failed)
        return urls;
    emit chatActionError(tr("Unable to obtain the list of downloaded files."));
    // The flags in the selection were recorded when each message was added and may no longer match
    // the files, so a failure drops the selection too.
    if (!selection_.isEmpty()) {
        selection_.clear();
        emitSelectionSignals();
    }
    return {};
}

void ChatPresenter::onMessageDisplayed(Int64 id)
{
    const auto messages = ServiceRegistry::instance().get<IMessageRepository>();
    if (!messages) {
        qCCritical(lcChatPresenter).noquote() << objectName() << "onMessageDisplayed"
                                              << "Message repository is not available!";
        return;
    }
    const QSharedPointer<MessageEntry> entry = messages->cachedMessage(id);
    if (!entry)
        return;
    IChatService* chats = ChatServiceLookup::current();
    ApplicationSettings* settings = ApplicationSettingsLookup::current();
    if (entry->type() == MessageEntry::Attachment) {
        const auto attachment = entry.dynamicCast<AttachmentMessageEntry>();
        // Only content waiting for download goes on, so showing a message again does not restart a
        // running or finished download.
        if (!attachment || attachment->contentState() != MessageContentStates::ContentAvailableForDownload)
            return;
        if (!chats || !settings || !settings->autoDownloadFiles())
            return;
        // The limit is inclusive: a file of exactly autoDownloadMaxBytes() is still fetched. The
        // -1 says that no image resize is meant.
        if (attachment->fileSize() <= settings->autoDownloadMaxBytes())
            chats->startContentDownload(id, -1);
    } else if (entry->type() == MessageEntry::Image) {
        const auto image = entry.dynamicCast<ImageMessageEntry>();
        if (!image)
            return;
        const int largest = image->selectLargestResize();
        const QList<ImageResize> resizes = image->resizes();
        // Both ends of the range are tested before at(), which must not be given an index outside
        // the list; an image without resizes stops here.
        if (largest < 0 || largest >= resizes.size() || resizes.at(largest).state != 0)
            return;
        // Images have a setting of their own, and the size limit for files does not apply to them.
        if (chats && settings && settings->autoDownloadImages())
            chats->startContentDownload(id, qint8(largest));
    }
}
