/*
 * Turns calls on the chat service into entries in public lists that a test reads and, where a
 * delegate came along, answers. An override appends its arguments and returns at once, so the
 * caller gets no reply until the test invokes the stored delegate itself. Each kind of call has
 * its own list in call order; the order between kinds, say a draft update before a text, is not
 * kept. Nothing here empties a list, so a test that reuses the object counts from the size it saw
 * before.
 */
#pragma once

// A chat service that keeps what the chat screen sends and asks (drafts,
// messages, forwards, removals, content transfers and retries), each
// request's delegate for the test to answer. Over the sharing chat service,
// which keeps the chats opened.

#include "support/desktop/recordingcontactservice.h"

#include <QList>
#include <QString>
#include <vector>

class RecordingChatService : public SharingChatService
{
public:
    // One shape for texts, files, images, voices and edits. The overrides fill it by position, and
    // path and text are both QString, so swapping those two fields would still compile and
    // silently mix them up.
    struct Sent
    {
        qint64 chatId = 0;
        QString path;
        QString text;
        QByteArray entities;
        qint64 replyId = 0;
    };
    struct Forward
    {
        qint64 chatId = 0;
        QList<qint64> ids;
        ForwardResultDelegate delegate;
    };
    struct Removal
    {
        qint64 chatId = 0;
        QList<qint64> ids;
        CoreApi::RemoveChatMessagesResultDelegate delegate;
    };

    // Keeps every update rather than the latest per chat: two drafts for chat 5 give two entries,
    // the later one last.
    void updateChatDraft(qint64 chatId, const ChatDraft& draft) override { drafts.append({chatId, draft}); }
    void sendTextMessage(qint64 chatId, const QString& text, const QByteArray& entities, qint64 replyId) override
    {
        texts.push_back({chatId, QString(), text, entities, replyId});
    }
    void sendMessageWithFile(qint64 chatId, const QString& path, const QString& text, qint64 replyId) override
    {
        files.push_back({chatId, path, text, {}, replyId});
    }
    // The image key goes into path, since Sent has no separate field for it.
    void sendMessageWithImage(qint64 chatId, const QString& key, const QString& text, qint64 replyId) override
    {
        images.push_back({chatId, key, text, {}, replyId});
    }
    void sendVoiceMessage(qint64 chatId, const QString& path, const QString& text) override
    {
        voices.push_back({chatId, path, text, {}, 0});
    }
    // An edit names no chat, so chatId is 0 and replyId carries the id of the edited message:
    // editing message 12 leaves an entry with replyId 12.
    void editTextMessage(const QString& text, const QByteArray& entities, qint64 messageId) override
    {
        edits.push_back({0, QString(), text, entities, messageId});
    }
    void requestForwardMessages(qint64 chatId, QList<qint64> ids, ForwardResultDelegate delegate) override
    {
        forwards.push_back({chatId, ids, std::move(delegate)});
    }
    void removeChatMessages(qint64 chatId, QList<qint64> ids, CoreApi::RemoveChatMessagesResultDelegate delegate) override
    {
        removals.push_back({chatId, ids, std::move(delegate)});
    }
    void requestJoinChat(qint64 chatId) override { joins.append(chatId); }
    void setChatMuted(qint64 chatId, bool muted) override { mutes.append({chatId, muted}); }
    // The ids sit in the inner pair with the delegate beside it: chat 5 and message 12 give first
    // == (5, 12). Both are qint64, so the compiler would not notice them swapped.
    void requestJoinChatByMessageId(qint64 chatId, qint64 messageId, ChatIdDelegate delegate) override
    {
        joinsByMessage.push_back({{chatId, messageId}, std::move(delegate)});
    }
    void requestJoinChatByUrl(const QString& url, const QString& referrer, ChatIdDelegate delegate) override
    {
        joinsByUrl.push_back({{url, referrer}, std::move(delegate)});
    }
    void resolveTextPreviewUrl(qint64 chatId, qint64 messageId, ResolvedUrlDelegate delegate) override
    {
        resolutions.push_back({{chatId, messageId}, std::move(delegate)});
    }
    void requestChatSuggestedContacts(qint64 chatId, const QString& text, SuggestedContactsDelegate delegate) override
    {
        suggestions.push_back({{chatId, text}, std::move(delegate)});
    }
    void markMessageRead(qint64 messageId) override { reads.append(messageId); }
    void clearChatUnreadMessageCount(qint64 chatId) override { unreadCleared.append(chatId); }
    // The qint8 size is widened to int in the list, and repeated downloads of one message stay
    // separate entries.
    void startContentDownload(qint64 messageId, qint8 resize) override { downloads.append({messageId, resize}); }
    void stopContentDownload(qint64 messageId) override { stoppedDownloads.append(messageId); }
    void stopContentUpload(qint64 messageId) override { stoppedUploads.append(messageId); }
    void startContentUpload(qint64 messageId) override { uploads.append(messageId); }
    void retryContentUpload(qint64 messageId, ContentRetryDelegate delegate) override
    {
        retries.push_back({messageId, std::move(delegate)});
    }

    QList<QPair<qint64, ChatDraft>> drafts;
    std::vector<Sent> texts;
    std::vector<Sent> files;
    std::vector<Sent> images;
    std::vector<Sent> voices;
    std::vector<Sent> edits;
    // Growing a vector can move its entries, so a reference to a stored delegate may not outlive
    // the next request of the same kind.
    std::vector<Forward> forwards;
    std::vector<Removal> removals;
    QList<qint64> joins;
    QList<QPair<qint64, bool>> mutes;
    std::vector<std::pair<QPair<qint64, qint64>, ChatIdDelegate>> joinsByMessage;
    std::vector<std::pair<QPair<QString, QString>, ChatIdDelegate>> joinsByUrl;
    std::vector<std::pair<QPair<qint64, qint64>, ResolvedUrlDelegate>> resolutions;
    std::vector<std::pair<QPair<qint64, QString>, SuggestedContactsDelegate>> suggestions;
    QList<qint64> reads;
    QList<qint64> unreadCleared;
    QList<QPair<qint64, int>> downloads;
    QList<qint64> stoppedDownloads;
    QList<qint64> stoppedUploads;
    QList<qint64> uploads;
    std::vector<std::pair<qint64, ContentRetryDelegate>> retries;
};
