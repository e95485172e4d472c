/*
 * Lets tests decide when and with what bytes an image request is answered. The contact, chat, file
 * and message doubles share FakeImageRequests: their overrides call record(), which stores the
 * request with its delegate and then runs onRequest, and the test answers by calling the stored
 * delegate. The container file service works differently: it returns an id at once, and the test
 * later ends the export with finishExport() or failExport(), which emit the signals. The entry
 * classes supply thumbnails and paths from plain members. The lists only grow unless a test clears
 * them, so they show the requests in order of arrival.
 */
#pragma once

// Doubles of what the asynchronous image responses ask for image bytes: the
// contact and chat services, the file and message repositories and the
// container file service. Each records its requests (with the thread they
// came on) and answers only when the test says so, or through onRequest.

#include "entries/imagemessageentry.h"
#include "repositories/ifilerepository.h"
#include "repositories/imessagerepository.h"
#include "services/ichatservice.h"
#include "services/icontactservice.h"
#include "services/icontainerfileservice.h"
#include "support/desktop/fakemessagerepository.h"

#include <QHash>
#include <QSize>
#include <QThread>

#include <functional>
#include <optional>
#include <vector>

// One request as it came in. It stays in the list after being answered, so a test can also answer
// late or out of order.
struct FakeImageRequest
{
    qint64 id = 0;
    QSize size;
    // Nothing calls this by itself: until the test or onRequest does, the requester gets no
    // answer.
    Delegate<void(qint64, QByteArray)> delegate;
    // The thread that made the request, meant for comparing; the pointer does not keep the thread
    // alive.
    QThread* thread = nullptr;
};

// Mixed into a double next to its service interface, so the same test code can read and answer
// requests whichever source they went to.
class FakeImageRequests
{
public:
    std::vector<FakeImageRequest> requests;
    // Runs on each request, for instance to answer at once.
    std::function<void(FakeImageRequest&)> onRequest;

protected:
    void record(qint64 id, QSize size, Delegate<void(qint64, QByteArray)> delegate)
    {
        // Stored before onRequest runs, so the handler works on the kept entry and already finds
        // it counted in requests.
        requests.push_back({id, size, std::move(delegate), QThread::currentThread()});
        // The handler gets a reference into the vector. It holds only until the next request is
        // recorded, which may move the elements, so a handler that triggers another request must
        // copy what it needs first.
        if (onRequest)
            onRequest(requests.back());
    }
};

// Only the avatars answer; every other operation does nothing.
class FakeContactService : public IContactService, public FakeImageRequests
{
public:
    void requestContactBigAvatar(qint64 contactId, QSize size, ContactAvatarDelegate delegate) override
    {
        record(contactId, size, std::move(delegate));
    }

    // The delegates of these operations are dropped, so code that waits for one of them gets no
    // answer from this fake.
    void requestContactList(ContactListDelegate) override {}
    void requestBlockedContactList(BlockedContactsListDelegate) override {}
    void requestContactDisplayNames(QSet<qint64>, ContactDisplayNamesDelegate) override {}
    void requestContactDisplayName(qint64, ContactDisplayNameDelegate) override {}
    void requestContactSearch(QString) override {}
    void requestAddFoundContact(qint64, ContactResultDelegate) override {}
    void requestRemoveContact(qint64, ContactResultDelegate) override {}
    void requestUpdateContactBlocked(qint64, bool, ContactResultDelegate) override {}
    void requestSupportContactId(ContactResultDelegate) override {}
    qint64 selfContactId() const override { return 0; }
    void updateSelfContactProfile(QVariantMap, ContactBoolDelegate) override {}
    void updateContactNameStrings(qint64, QString, QString, ContactBoolDelegate) override {}
    void updateContactAvatar(qint64, QByteArray, QByteArray, UpdateAvatarDelegate) override {}
    void requestPublishMyContact() override {}
    qint64 maxSmallAvatarBytes() override { return -1; }
    qint64 maxBigAvatarBytes() override { return -1; }
    QSize bigAvatarSize() const override { return QSize(512, 512); }
    QSize smallAvatarSize() const override { return QSize(120, 120); }
};

// Avatars and the attachment limits answer; every other operation does
// nothing.
class FakeChatService : public IChatService, public FakeImageRequests
{
public:
    void requestChatAvatar(qint64 chatId, QSize size, ChatAvatarDelegate delegate) override
    {
        // The lambda keeps a copy of the chat delegate and passes both values on unchanged, so
        // chat avatars fit the same request type as the other sources.
        record(chatId, size, Delegate<void(qint64, QByteArray)>::direct(
                                 [delegate](qint64 id, QByteArray bytes) { delegate(id, bytes); }));
    }
    // Answered with limits when they are set.
    void requestAttachmentLimits(AttachmentLimitsDelegate delegate) override
    {
        // Counted before the limits are looked at, so requests that get no answer count too.
        ++limitRequests;
        // With attachmentLimits set to {10, 3} the delegate is called with 10 and 3; while it is
        // unset the delegate is not called at all.
        if (attachmentLimits)
            delegate(attachmentLimits->first, attachmentLimits->second);
    }

    void requestChatsSortDates(QSet<qint64>, ChatsSortDatesDelegate) override {}
    void requestChatSortDate(qint64, ChatSortDateDelegate) override {}
    void requestOpenSingleChat(qint64, OpenChatResultDelegate) override {}
    void requestCreateGroupChat(const NewChatParameters&, ChatIdDelegate) override {}
    void requestCreateChannel(const NewChatParameters&, ChatIdDelegate) override {}
    void requestDeleteChat(qint64) override {}
    void requestJoinChatByMessageId(qint64, qint64, ChatIdDelegate) override {}
    void requestJoinChatByUrl(const QString&, const QString&, ChatIdDelegate) override {}
    void requestJoinChat(qint64) override {}
    void clearChatUnreadMessageCount(qint64) override {}
    void clearChatMessages(qint64) override {}
    void removeChatMessages(qint64, QList<qint64>, CoreApi::RemoveChatMessagesResultDelegate) override {}
    void updateChatDraft(qint64, const ChatDraft&) override {}
    void setChatMuted(qint64, bool) override {}
    void resolveTextPreviewUrl(qint64, qint64, ResolvedUrlDelegate) override {}
    void requestChatSuggestedContacts(qint64, const QString&, SuggestedContactsDelegate) override {}
    void requestCaptchaData(qint64, CaptchaDataDelegate) override {}
    void markMessageRead(qint64) override {}
    void requestShareContact(qint64, qint64) override {}
    void requestForwardMessages(qint64, QList<qint64>, ForwardResultDelegate) override {}
    void sendTextMessage(qint64, const QString&, const QByteArray&, qint64) override {}
    void sendMessageWithFile(qint64, const QString&, const QString&, qint64) override {}
    void sendMessageWithImage(qint64, const QString&, const QString&, qint64) override {}
    void sendVoiceMessage(qint64, const QString&, const QString&) override {}
    void editTextMessage(const QString&, const QByteArray&, qint64) override {}
    void requestVoiceFileInfo(const QString&, VoiceFileInfoDelegate) override {}
    void startContentDownload(qint64, qint8) override {}
    void stopContentDownload(qint64) override {}
    void startContentUpload(qint64) override {}
    void stopContentUpload(qint64) override {}
    void retryContentUpload(qint64, ContentRetryDelegate) override {}
    void resendMessage(qint64) override {}
    void setAttachmentMessageContentProgress(qint64, double) override {}
    void setAttachmentMessageContentState(qint64, MessageContentStates::ContentState) override {}
    void setVoiceMessageProgress(qint64, float) override {}
    void setVoiceMessageState(qint64, VoicePlaybackStates::State) override {}

    std::optional<QPair<qint64, short>> attachmentLimits;
    int limitRequests = 0;
};

// Thumbnail requests wait for the test, while prepared images are really stored and can be read
// back at once.
class FakeFileRepository : public IFileRepository, public FakeImageRequests
{
public:
    void clearCache() override {}
    void requestFileThumbnail(qint64 fileId, FileThumbnailDelegate delegate) override
    {
        // Thumbnails have no requested size, so the record holds a default QSize, which isValid()
        // reports as false.
        record(fileId, {}, std::move(delegate));
    }
    // The image responses use the thumbnails only.
    QSharedPointer<FileInfo> getFileInfoById(qint64) override { return {}; }
    // The prepared images are kept under their file names.
    QString storePreparedImage(const PreparedImage& image) override
    {
        // A second image with the same file name replaces the first, and the returned name is the
        // key for preparedImage() and removePreparedImage().
        prepared.insert(image.fileName, image);
        return image.fileName;
    }
    void removePreparedImage(const QString& fileName) override { prepared.remove(fileName); }
    // An unknown or removed name gives a default-constructed PreparedImage rather than an error.
    PreparedImage preparedImage(const QString& fileName) override { return prepared.value(fileName); }
    void requestFileInfoList(QUrl, CoreApi::FileListSelectType, CoreApi::FileListSortType, Qt::SortOrder,
                             FileInfoListDelegate) override
    {
    }
    void requestSortedFileIds(QUrl, CoreApi::FileListSelectType, CoreApi::FileListSortType, Qt::SortOrder,
                              SortedFileIdsDelegate) override
    {
    }
    void requestFilteredFileIds(QUrl, CoreApi::FileListSelectType, QString, FilteredFileIdsDelegate) override {}
    void removeFiles(QUrl, QList<qint64>) override {}

    QHash<QString, PreparedImage> prepared;
};

// An entry that holds thumbnail bytes in memory.
class FakeThumbnailEntry : public MessageEntry
{
public:
    FakeThumbnailEntry(qint64 id, QByteArray thumbnail, Type type = Text)
        : MessageEntry(id, type)
        , thumbnail_(std::move(thumbnail))
    {
    }
    QByteArray thumbnailData() const override { return thumbnail_; }

private:
    QByteArray thumbnail_;
};

// Replaces the path lookups with plain members, so a test can set up an attachment and its resizes
// without real files.
class FakeImageMessageEntry : public ImageMessageEntry
{
public:
    using ImageMessageEntry::ImageMessageEntry;

    QString filePath() override { return attachmentPath; }
    // The last path counts as the largest: three paths give index 2, an empty list gives -1. The
    // paths must therefore be added in ascending size.
    int selectLargestResize() override { return resizePaths.isEmpty() ? -1 : resizePaths.size() - 1; }
    QString largestResizePath() override
    {
        // With lastResizeDownloaded false the path is empty although selectLargestResize() still
        // returns an index. That is the state of a resize that is known but not yet here.
        return resizePaths.isEmpty() || !lastResizeDownloaded ? QString() : resizePaths.last();
    }

    QString attachmentPath;
    QStringList resizePaths;
    bool lastResizeDownloaded = true;
};

// The entry repository with the image responses' cache reads and thumbnail
// requests recorded.
class FakeMessageRepository : public FakeEntryRepository, public FakeImageRequests
{
public:
    QSharedPointer<MessageEntry> cachedMessage(qint64 messageId) override
    {
        // Noted before the lookup, so misses are counted as well; for an unknown id the method
        // returns a null pointer.
        cacheReads.push_back(QThread::currentThread());
        return entries.value(messageId);
    }
    // Empties the entries only; the recorded reads and requests stay for the test to check.
    void clearCache() override { entries.clear(); }
    void requestMessageThumbnailData(qint64 messageId, MessageThumbnailDelegate delegate) override
    {
        record(messageId, {}, std::move(delegate));
    }

    QHash<qint64, QSharedPointer<MessageEntry>> entries;
    std::vector<QThread*> cacheReads;
};

// Keeps exports to memory in pending from acceptance until finishExport() or failExport(). The
// by-path exports and the imports have task ids of their own and do not touch pending.
class FakeContainerFileService : public IContainerFileService
{
public:
    struct Export
    {
        qint64 messageId;
        qint64 chatId;
        QString path;
        int partId;
    };

    // Refuses a message whose export is pending, as the service does.
    qint64 exportFilePartToMemory(qint64 messageId, qint64 chatId, const QString& containerFilePath,
                                  int partId) override
    {
        // Recorded before the checks, so exports also holds the refused attempts.
        exports.push_back({messageId, chatId, containerFilePath, partId});
        // pending is keyed by message alone, so another part of the same message is refused too.
        // For message 7 asked twice in a row, the first call returns 7 and the second 0, and
        // exports has two entries.
        if (refuseAll || containerFilePath.isEmpty() || pending.contains(messageId))
            return 0;
        // Has to come before onAccepted: a handler that calls finishExport() removes the id again,
        // and inserting it afterwards would leave a finished export pending.
        pending.insert(messageId);
        if (onAccepted)
            onAccepted(messageId);
        // Returned even when onAccepted has already ended the export, so the result signal can be
        // emitted before the caller has the id.
        return messageId;
    }
    qint64 exportFileToMemory(qint64 messageId, qint64 chatId, const QString& containerFilePath) override
    {
        // Part -1 stands for the whole file in the record.
        return exportFilePartToMemory(messageId, chatId, containerFilePath, -1);
    }
    qint64 exportImageToMemory(qint64 messageId, qint64 chatId, const QString& containerFilePath,
                               int partId) override
    {
        // The entry in exports looks the same as for a plain part export; this counter is what
        // tells image exports apart, refused ones included.
        ++imageExports;
        return exportFilePartToMemory(messageId, chatId, containerFilePath, partId);
    }
    int imageExports = 0;
    // The part id is ignored, in line with pending being kept per message.
    bool hasExportTask(qint64 messageId, int) override { return pending.contains(messageId); }

    // By-path exports and imports are recorded and get ids counted from
    // 100; the test emits their signals itself.
    struct ByPathExport
    {
        qint64 taskId;
        QString containerPath;
        QString directory;
        QString fileName;
    };
    qint64 exportFileByPath(const QString& containerPath, const QString& directory, const QString& fileName,
                            bool) override
    {
        // Incremented before use, so the first id is 101. Imports draw on the same counter: an
        // export followed by an import get 101 and 102.
        byPathExports.push_back({++lastTaskId, containerPath, directory, fileName});
        return lastTaskId;
    }
    // Only noted: no signal is emitted and the export's record stays.
    void cancelExportFileFromContainerByPathRequest(qint64 taskId, int) override { byPathCancels.push_back(taskId); }
    struct Import
    {
        qint64 taskId;
        ImportFileSource source;
        ImportFileDestination destination;
        qint64 fileOwnerId;
        bool importAsImage;
    };
    // 0 when refuseImports is set.
    qint64 importFile(const ImportFileSource& source, const ImportFileDestination& destination, qint64 fileOwnerId,
                      bool importAsImage) override
    {
        // A refused import uses up no id, but it is still recorded below, with taskId 0.
        const qint64 id = refuseImports ? 0 : ++lastTaskId;
        imports.push_back({id, source, destination, fileOwnerId, importAsImage});
        // The id stays here after a cancel as well, so hasImportTask() remains true until the test
        // removes it from importTasks.
        if (id != 0)
            importTasks.insert(id);
        return id;
    }
    bool hasImportTask(qint64 taskId) override { return importTasks.contains(taskId); }
    void cancelImportFileToContainerRequest(qint64 taskId, int) override { importCancels.push_back(taskId); }

    // The rest is not asked by the image responses.
    qint64 exportFileByPath(const QString&) override { return 0; }
    void cancelAllPendingRequests() override {}

    // The chat screen's exports, kept.
    void exportFileAndOpen(qint64 messageId, qint64 chatId, const QString& containerFilePath) override
    {
        // Kept apart from exports and pending, so opening a file neither blocks an export to
        // memory nor shows up in hasExportTask().
        opened.push_back({messageId, chatId, containerFilePath, -1});
    }
    void exportFileToDirectory(qint64 messageId, qint64 chatId, const QString& containerFilePath,
                               const QString& systemDirectory, const QString& fileName) override
    {
        savedTo.push_back({{messageId, chatId, containerFilePath, -1}, systemDirectory, fileName});
    }
    void cancelExportFileFromContainerRequest(qint64 messageId, int partId) override
    {
        // Does not end the export: the message stays pending, and a new export of it is refused,
        // until the test finishes or fails it.
        canceled.append({messageId, partId});
    }

    void finishExport(qint64 messageId, const QByteArray& data)
    {
        // Removed before the signal, so a slot that runs directly can ask for the same message
        // again without being refused.
        pending.remove(messageId);
        emit exportBinaryResult(messageId, data);
    }
    // The chat id in the signal is the one given here, not looked up in exports, so the test must
    // pass the one the request used.
    void failExport(qint64 messageId, qint64 chatId)
    {
        pending.remove(messageId);
        emit exportError(messageId, chatId);
    }

    struct SaveTo
    {
        // The message, chat and container path of the saved file; its partId is -1.
        Export file;
        QString directory;
        QString fileName;
    };

    std::vector<Export> exports;
    std::vector<Export> opened;
    std::vector<SaveTo> savedTo;
    QList<QPair<qint64, int>> canceled;
    QSet<qint64> pending;
    std::vector<ByPathExport> byPathExports;
    std::vector<qint64> byPathCancels;
    std::vector<Import> imports;
    QSet<qint64> importTasks;
    std::vector<qint64> importCancels;
    bool refuseImports = false;
    qint64 lastTaskId = 100;
    // Refuses the exports to memory only; by-path exports still get ids, and imports follow
    // refuseImports.
    bool refuseAll = false;
    // Runs inside the accepting call, for an export that ends at once.
    std::function<void(qint64)> onAccepted;
};
