/*
 * Notes what the client is asked to do and lets the test read it back, possibly from another
 * thread. Message sends go through post into posts_, uploads, downloads and queries through record
 * into calls_, and endpoints and tokens have lists of their own. These lists and the scripted
 * answers are guarded by one mutex, and getters return copies taken under it. Separately, an
 * atomic flag notes whether a recorded call came from a thread other than the object's own.
 */
#pragma once

// A message-service client that sends nothing: it keeps the endpoint, the
// access token and the header and file fetches it is given, decodes raw
// messages as the test scripts, and the test emits its answers. Header-only: only
// the tests that link the message-service client use it.

#include "core/network/http/messageserviceclientinterface.h"

#include <QHash>
#include <QThread>
#include <QVariantList>

#include <atomic>
#include <mutex>

class FakeMessageServiceClient : public CoreApi::ApiV2::MessageServiceClientInterface
{
public:
    FakeMessageServiceClient()
        : MessageServiceClientInterface(false)
    {
    }

    void sendMessage(qint64 senderMessageId, CoreApi::ApiV2::UploadFileInfo info,
                     QList<CoreApi::ApiV2::UploadFileInfo> files, QByteArray encryptedData, QByteArray header) override
    {
        post("sendMessage", senderMessageId, info, files, encryptedData, header);
    }
    void sendServiceMessage(qint64 senderMessageId, CoreApi::ApiV2::UploadFileInfo info, QByteArray data) override
    {
        // Service and non-secret messages have no attached files and no header, so those fields of
        // the post stay empty.
        post("sendServiceMessage", senderMessageId, info, {}, data, {});
    }
    void sendNonSecretMessage(qint64 senderMessageId, CoreApi::ApiV2::UploadFileInfo info, QByteArray data) override
    {
        post("sendNonSecretMessage", senderMessageId, info, {}, data, {});
    }
    void sendPrepareFileUploadData(qint64 senderMessageId, QByteArray hash, qint64 size) override
    {
        record("sendPrepareFileUploadData", {senderMessageId, hash, size});
    }
    void beginFileUpload(qint64 senderMessageId, CoreApi::ApiV2::PrepareFileUploadData data,
                         std::shared_ptr<QIODevice> body) override
    {
        // The body as the transfer would read it.
        QByteArray bytes;
        // A missing or closed body is logged as empty bytes. An open one is read from its start
        // whatever its position was, and is left at its end.
        if (body && body->isOpen()) {
            body->seek(0);
            bytes = body->readAll();
        }
        record("beginFileUpload", {senderMessageId, data.uploadUrl, bytes});
    }
    void cancelUpload(qint64 senderMessageId) override { record("cancelUpload", {senderMessageId}); }
    bool takeNewCertificates(qint64 senderMessageId, QByteArrayList& certificates) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto held = newCertificates_.constFind(senderMessageId);
        if (held == newCertificates_.cend())
            return false;
        // Copied out before the erase, which invalidates the iterator. A second take for the same
        // message returns false and leaves the caller's list untouched.
        certificates = held.value();
        newCertificates_.erase(held);
        return true;
    }
    void downloadFile(quint64 fileId, qint8 resizeNumber, QString url, QString filePath) override
    {
        record("downloadFile", {fileId, resizeNumber, url, filePath});
    }
    void downloadHeader(qint64 chatId, quint64 messageId, QByteArray headerHash) override
    {
        record("downloadHeader", {chatId, messageId, headerHash});
    }
    void getChatMessages(CoreApi::ApiV2::ChatMessagesQuery query) override
    {
        record("getChatMessages",
               {query.opaque, query.chatId, query.fromMessageId, query.offset, query.count, query.firstMessageId});
    }
    void cancelDownload(quint64 fileId, qint8 resizeNumber) override
    {
        record("cancelDownload", {fileId, resizeNumber});
    }
    void setApiEndpointInfo(CoreApi::ApiV2::ApiEndpoint endpoint) override
    {
        // Called before the lock because it needs none: the flag is atomic.
        noteThread();
        std::lock_guard<std::mutex> lock(mutex_);
        endpoints_.append(endpoint);
    }
    void setSmapiAccessToken(QByteArray token) override
    {
        noteThread();
        std::lock_guard<std::mutex> lock(mutex_);
        tokens_.append(token);
    }
    void requestServiceMessages(CoreApi::ApiV2::ServiceMessagesQueryList queries) override
    {
        record("requestServiceMessages", {queries.size()});
    }
    bool parseRawChatMessage(qint64, QByteArray raw, std::shared_ptr<CoreApi::GetMessagesResultData>& output) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto parsed = parsedRawMessages_.constFind(raw);
        if (parsed == parsedRawMessages_.cend())
            return false;
        // A fresh copy each time, so changes the caller makes do not alter the scripted message
        // for the next decode.
        output = std::make_shared<CoreApi::GetMessagesResultData>(*parsed.value());
        return true;
    }

    // Test side.
    struct Call
    {
        QString name;
        // Positions follow the list given to record: for getChatMessages, index 0 is opaque and
        // index 2 is fromMessageId.
        QVariantList arguments;
    };
    QList<Call> calls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // The calls of that name.
    QList<Call> calls(const QString& name)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        QList<Call> named;
        for (const Call& call : calls_) {
            if (call.name == name)
                named.append(call);
        }
        return named;
    }
    void clearCalls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Posts, endpoints, tokens, scripted answers and the thread flag are kept.
        calls_.clear();
    }
    // parseRawChatMessage decodes these raw bytes to the message; others fail.
    void setParsedRawMessage(const QByteArray& raw, const CoreApi::GetMessagesResultData& message)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stored as a copy; the same raw bytes given again replace the earlier message.
        parsedRawMessages_.insert(raw, std::make_shared<CoreApi::GetMessagesResultData>(message));
    }
    // A post (sendMessage, sendServiceMessage or sendNonSecretMessage).
    struct Post
    {
        QString name;
        qint64 senderMessageId = 0;
        CoreApi::ApiV2::UploadFileInfo info;
        QList<CoreApi::ApiV2::UploadFileInfo> files;
        QByteArray data;
        QByteArray header;
    };
    QList<Post> posts()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return posts_;
    }
    // The posts of that message, in their order.
    QList<Post> postsOf(qint64 senderMessageId)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        QList<Post> posts;
        // qAsConst keeps the loop from detaching: a list returned by posts() earlier may still
        // share its data with posts_, and a non-const loop would copy it all.
        for (const Post& post : qAsConst(posts_)) {
            if (post.senderMessageId == senderMessageId)
                posts << post;
        }
        return posts;
    }
    // What takeNewCertificates hands out once for the message, as after a
    // certificate mismatch.
    void setNewCertificates(qint64 senderMessageId, const QByteArrayList& certificates)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Replaces certificates set earlier for this message and not yet taken.
        newCertificates_.insert(senderMessageId, certificates);
    }
    QList<CoreApi::ApiV2::ApiEndpoint> endpoints()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return endpoints_;
    }
    QList<QByteArray> tokens()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return tokens_;
    }
    // True also when nothing has been called. Once a call comes from another thread it stays
    // false. Only calls that pass through record, post, or the endpoint and token setters are
    // checked; takeNewCertificates and parseRawChatMessage are not.
    bool calledOnlyOnOwnThread() const { return !calledOffThread_.load(); }

private:
    void record(const char* name, const QVariantList& arguments)
    {
        noteThread();
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.append(Call{QString::fromLatin1(name), arguments});
    }
    void post(const char* name, qint64 senderMessageId, const CoreApi::ApiV2::UploadFileInfo& info,
              const QList<CoreApi::ApiV2::UploadFileInfo>& files, const QByteArray& data, const QByteArray& header)
    {
        noteThread();
        std::lock_guard<std::mutex> lock(mutex_);
        posts_.append(Post{QString::fromLatin1(name), senderMessageId, info, files, data, header});
    }
    void noteThread()
    {
        // thread() is the thread the object lives in at the time of the call, so after a
        // moveToThread to a worker, a direct call from the creating thread counts as off-thread.
        if (QThread::currentThread() != thread())
            calledOffThread_.store(true);
    }

    // Not recursive, so a method holding it must not call another that locks it, such as posts()
    // or record.
    std::mutex mutex_;
    QList<CoreApi::ApiV2::ApiEndpoint> endpoints_;
    QList<QByteArray> tokens_;
    QList<Call> calls_;
    QList<Post> posts_;
    QHash<qint64, QByteArrayList> newCertificates_;
    QHash<QByteArray, std::shared_ptr<CoreApi::GetMessagesResultData>> parsedRawMessages_;
    std::atomic<bool> calledOffThread_{false};
};
