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

#include <QHash>
#include <QSize>
#include <QThread>

#include <functional>
#include <vector>

struct FakeImageRequest
{
    qint64 id = 0;
    QSize size;
    Delegate<void(qint64, QByteArray)> delegate;
    QThread* thread = nullptr;
};

class FakeImageRequests
{
public:
    std::vector<FakeImageRequest> requests;
    // Runs on each request, for instance to answer at once.
    std::function<void(FakeImageRequest&)> onRequest;

protected:
    void record(qint64 id, QSize size, Delegate<void(qint64, QByteArray)> delegate)
    {
        requests.push_back({id, size, std::move(delegate), QThread::currentThread()});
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

class FakeChatService : public IChatService, public FakeImageRequests
{
public:
    void requestChatAvatar(qint64 chatId, QSize size, ChatAvatarDelegate delegate) override
    {
        record(chatId, size, std::move(delegate));
    }
};

class FakeFileRepository : public IFileRepository, public FakeImageRequests
{
public:
    void clearCache() override {}
    void requestFileThumbnail(qint64 fileId, FileThumbnailDelegate delegate) override
    {
        record(fileId, {}, std::move(delegate));
    }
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

class FakeImageMessageEntry : public ImageMessageEntry
{
public:
    using ImageMessageEntry::ImageMessageEntry;

    QString filePath() override { return attachmentPath; }
    int selectLargestResize() override { return resizePaths.isEmpty() ? -1 : resizePaths.size() - 1; }
    QString largestResizePath() override
    {
        return resizePaths.isEmpty() || !lastResizeDownloaded ? QString() : resizePaths.last();
    }

    QString attachmentPath;
    QStringList resizePaths;
    bool lastResizeDownloaded = true;
};

class FakeMessageRepository : public IMessageRepository, public FakeImageRequests
{
public:
    QSharedPointer<MessageEntry> cachedMessage(qint64 messageId) override
    {
        cacheReads.push_back(QThread::currentThread());
        return entries.value(messageId);
    }
    void clearCache() override { entries.clear(); }
    void requestMessageThumbnailData(qint64 messageId, MessageThumbnailDelegate delegate) override
    {
        record(messageId, {}, std::move(delegate));
    }

    QHash<qint64, QSharedPointer<MessageEntry>> entries;
    std::vector<QThread*> cacheReads;
};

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
        exports.push_back({messageId, chatId, containerFilePath, partId});
        if (refuseAll || containerFilePath.isEmpty() || pending.contains(messageId))
            return 0;
        pending.insert(messageId);
        if (onAccepted)
            onAccepted(messageId);
        return messageId;
    }
    qint64 exportFileToMemory(qint64 messageId, qint64 chatId, const QString& containerFilePath) override
    {
        return exportFilePartToMemory(messageId, chatId, containerFilePath, -1);
    }

    void finishExport(qint64 messageId, const QByteArray& data)
    {
        pending.remove(messageId);
        emit exportBinaryResult(messageId, data);
    }
    void failExport(qint64 messageId, qint64 chatId)
    {
        pending.remove(messageId);
        emit exportError(messageId, chatId);
    }

    std::vector<Export> exports;
    QSet<qint64> pending;
    bool refuseAll = false;
    // Runs inside the accepting call, for an export that ends at once.
    std::function<void(qint64)> onAccepted;
};
