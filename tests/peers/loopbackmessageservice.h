#pragma once

#include "peers/testcertificateauthority.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>

#include <algorithm>
#include <functional>
#include <memory>

class QJsonObject;
class QSslSocket;

// An HTTPS stand-in for the message service and its block storage on
// 127.0.0.1. It speaks HTTP/1.1 with bodies as raw bytes and writes its
// answers' JSON-stream text by hand, so it never shares the client's reading
// or writing of records. Posted messages and headers are kept and served back.
class LoopbackMessageService : public QTcpServer
{
    Q_OBJECT

public:
    enum class Certificate { Trusted, ForeignCa };

    struct Request
    {
        QByteArray method;
        QByteArray path;  // as it stood on the request line
        QList<QPair<QByteArray, QByteArray>> headers;  // in the order received
        QByteArray body;
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
    };

    // One scripted answer, used once by the next request whose path starts
    // with the prefix it was queued under.
    struct Answer
    {
        int status = 200;
        QByteArray contentType = "application/json+stream";
        QByteArray body;
        int delayMs = 0;
        bool drop = false;    // close the connection instead of answering
        bool silent = false;  // never answer
        // At or above 0: the head and this many bytes of the body, then
        // nothing more on a connection left open (when released, if held).
        int stallAfter = -1;
        // At or above 0: the request's head and this many bytes of its body
        // are read, then nothing more until readMoreOf() allows more; no
        // answer comes on a connection left open. Taken as soon as the head
        // has arrived.
        int stopReadingAfter = -1;
    };

    struct StoredMessage
    {
        qint64 chatId = 0;
        qint64 messageId = 0;
        qint64 senderMessageId = 0;
        QByteArray encryptedData;
        QByteArray headerHash;
        QByteArray headerData;    // as posted: empty when sent with cached keys
        QByteArray publicHeader;  // the header it is addressed by: its own or the one its hash names
        qint64 created = 0;
        QByteArray senderId;  // empty: the service knows no senders
        // The "x-smapi-token" it was posted with, which names the session.
        QByteArray senderToken;
        struct File
        {
            QByteArray fileId;
            QByteArray url;
            qint64 size = 0;
        };
        QList<File> files;  // of the post's file list, in its order
        qint64 changed = 0;  // when an edit last replaced it; 0 when never
        // False for a post to "/chat_message_v2": encryptedData then holds the
        // posted data in the clear, and the message has no header.
        bool encrypted = true;
    };

    struct StoredServiceMessage
    {
        qint64 chatId = 0;
        quint64 t = 0;  // the two halves of its service-message id
        quint64 c = 0;
        qint64 textMessageId = 0;
        qint64 senderMessageId = 0;
        QByteArray senderId;
        QByteArray message;
        bool encrypted = false;
        qint64 created = 0;
        // Who is served it (sender ids); empty: whoever may read the chat.
        QList<QByteArray> receivers;
        // The "x-smapi-token" of the session it came from (empty for the
        // deployment's own notices); not kept in the state directory.
        QByteArray senderToken;
        // The 36-character text form of the id.
        QByteArray idText() const;
        // The id of a text form; false when the text is none.
        static bool idOfText(const QByteArray& text, quint64* t, quint64* c);
        bool after(quint64 otherT, quint64 otherC) const { return t > otherT || (t == otherT && c > otherC); }
    };

    // Who a request comes from, by its "x-smapi-token": the sender's login
    // hash in hex, or empty for a token the service did not hand out. The
    // answers carry the hash's own bytes, as the announcements do.
    using SenderLookup = std::function<QByteArray(const QByteArray& token)>;
    // Whether the sender may post to or read the chat.
    using ChatAccess = std::function<bool(const QByteArray& senderId, qint64 chatId)>;
    // The certificates the receivers of an encrypted post hold now, as the
    // front server hands them to senders (a group's: every member's); empty
    // when the service cannot tell.
    using CurrentCertificates =
        std::function<QList<QByteArray>(qint64 chatId, const QByteArray& publicHeader, const QByteArray& senderId)>;

    // Every peer of the process trusts the same authority, so the client can
    // be set up for it once.
    static TestCertificateAuthority& trustedAuthority();

    explicit LoopbackMessageService(Certificate certificate = Certificate::Trusted, QObject* parent = nullptr);
    // A service whose certificate comes from the given authority.
    explicit LoopbackMessageService(const TestCertificateAuthority& authority, QObject* parent = nullptr);
    ~LoopbackMessageService() override;

    bool start(quint16 port = 0);
    quint16 port() const { return serverPort(); }
    // Once set, the service's own endpoints answer only known senders (401
    // otherwise) and only for chats they may reach (403); block transfers
    // carry no token and stay open.
    void setSenders(const SenderLookup& senders, const ChatAccess& access);
    // Once set, an encrypted post whose certificate list hash is not that of
    // the receivers' current certificates is refused and answered with them,
    // so that the sender encrypts it again for every device.
    void setCurrentCertificates(const CurrentCertificates& certificates) { currentCertificates_ = certificates; }
    // Whether a chat's history still holds the message for the reader (hex
    // login hash): a reader that deleted its chat reads only what came after.
    using HistoryKept = std::function<bool(const QByteArray& readerId, const StoredMessage& message)>;
    void setHistoryKept(const HistoryKept& kept) { historyKept_ = kept; }
    // Whether the message is of the chat whose history the reader (hex login
    // hash) asks for; without it, a message is of the chat it was posted to.
    using InHistoryOf = std::function<bool(const QByteArray& readerId, qint64 chatId, const StoredMessage& message)>;
    void setInHistoryOf(const InHistoryOf& inHistoryOf) { inHistoryOf_ = inHistoryOf; }
    // The last id handed out (to a post, an edit or a notice): every message
    // stored so far has one up to it.
    qint64 lastMessageId() const { return nextMessageId_ - 1; }
    // How many history pages (chat_messages_by_offset) the reader (hex login
    // hash) has been answered.
    int historyPagesAnswered(const QByteArray& readerId) const { return historyPages_.value(readerId); }
    // The hash a sender gives of the certificates it encrypted to: the XOR of
    // the 64-bit CityHash of each, 0 for none.
    static quint64 certificateListHash(const QList<QByteArray>& certificates);
    QByteArray baseUrl() const;
    // Messages are dated by the wall clock (strictly increasing) instead of
    // a fixed time plus their id.
    void setRealTime(bool on) { realTime_ = on; }

    void queueAnswer(const QByteArray& pathPrefix, const Answer& answer);
    // The next `count` requests whose path starts with the prefix get the
    // answer (a failing status, or drop set).
    void failNextRequests(const QByteArray& pathPrefix, int count, const Answer& answer);
    // Requests so far whose path starts with the prefix.
    int requestCount(const QByteArray& pathPrefix) const;
    // A public header served under the chat and header hash, as if posted.
    void storeHeader(qint64 chatId, const QByteArray& headerHash, const QByteArray& headerData);
    // A message served in its chat's history as if posted.
    void storeMessage(const StoredMessage& message)
    {
        messages_.append(message);
        nextMessageId_ = std::max(nextMessageId_, message.messageId + 1);
    }
    // A service message served as if posted, under the next id of the
    // service's own and, without a message id, the next of the messages';
    // announced by the caller. The stored one.
    // A fixture taking a post back as if it had never been made: the
    // message of that sender's id goes; its header stays, for the posts
    // sent with the keys it carries.
    void removeStoredMessage(qint64 senderMessageId)
    {
        for (const StoredMessage& message : qAsConst(messages_)) {
            if (message.senderMessageId == senderMessageId && !message.headerData.isEmpty())
                storeHeader(message.chatId, message.headerHash, message.headerData);
        }
        messages_.erase(std::remove_if(messages_.begin(), messages_.end(),
                                       [senderMessageId](const StoredMessage& message) {
                                           return message.senderMessageId == senderMessageId;
                                       }),
                        messages_.end());
    }
    StoredServiceMessage storeServiceMessage(StoredServiceMessage message);
    // The notice of an edit to the message stored at the index: an
    // unencrypted "com.zorvek.service.editmessage.v2" service message from
    // its sender whose text is the edited message's history record, to the
    // receivers (login hashes) when the chat is a one-to-one one. Announced
    // like any service message, as from the session of the editor's token.
    void postEditNotice(int index, const QList<QByteArray>& receivers, const QByteArray& editorToken);
    // While held, answers wait until released one by one.
    void setHoldAnswers(bool hold) { holdAnswers_ = hold; }
    int heldAnswerCount() const { return held_.size(); }
    // Releases the held answer to the request whose path contains the text.
    bool releaseHeldAnswer(const QByteArray& pathPart);
    // Cuts the connection of the held answer to the request whose path
    // contains the text, unanswered: what was posted stays stored.
    bool cutHeldAnswer(const QByteArray& pathPart);
    // How many held answers were cut, and how many posts were taken as
    // repeats of one already stored: with no cut, a repeat is a double post.
    int cutAnswerCount() const { return cutAnswers_; }
    int absorbedRepeatCount() const { return absorbedRepeats_; }
    // Lets the request whose path contains the text, read only so far by its
    // answer's stopReadingAfter, read this many more bytes of its body, as
    // they come; false when no such request is open. What it read is its
    // body in requests().
    bool readMoreOf(const QByteArray& pathPart, qint64 bytes);
    // Requests whose path starts with the prefix lose their connection as
    // soon as their headers have arrived (an empty prefix: none).
    void setDropRequestsTo(const QByteArray& pathPrefix) { dropRequestsTo_ = pathPrefix; }
    // Blocks are served at this many bytes a second (0: at once), so that a
    // receiver's progress can be watched on the loopback interface.
    void setBlockDownloadRate(qint64 bytesPerSecond) { blockDownloadRate_ = bytesPerSecond; }

    QList<Request> requests() const { return requests_; }
    QList<StoredMessage> storedMessages() const { return messages_; }
    QList<StoredServiceMessage> storedServiceMessages() const { return serviceMessages_; }
    QByteArray storedBlock(const QByteArray& path) const { return blocks_.value(path); }
    void storeBlock(const QByteArray& path, const QByteArray& content) { blocks_.insert(path, content); }
    int connectionCount() const { return connectionCount_; }

    // JSON-stream pieces as the service writes them.
    // The receivers (login hashes) a service message's attribute form names:
    // a 16-bit presence mask, then the present fields in bit order, the
    // receivers (bit 5) a count and byte arrays after four byte arrays.
    static QList<QByteArray> serviceAttributeReceivers(const QByteArray& form);
    static QByteArray jsonText(const QByteArray& bytes);
    // A sender as the answers carry it: the login hash's bytes themselves, not
    // the hex form the service keeps it in.
    static QByteArray jsonUserId(const QByteArray& hexId);
    static QByteArray errorJson(int category, int code, const QByteArray& text);

signals:
    void requestReceived(int index);
    // A message was stored (index into storedMessages()).
    void messagePosted(int index);
    // A post replaced the content of the stored message (an edit).
    void messageEdited(int index, const QByteArray& editorToken);
    // A service message was stored (index into storedServiceMessages()).
    void serviceMessagePosted(int index);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    // What a deployment keeps between runs is read and written there.
    friend class LoopbackDeploymentState;

    struct Connection;
    struct Held
    {
        QPointer<QSslSocket> socket;
        QByteArray path;
        Answer answer;
    };
    // The first held answer to a request whose path contains the text,
    // taken out of the list, and its connection.
    QPointer<QSslSocket> takeHeld(const QByteArray& pathPart, Answer* answer, bool* found);

    void onReadyRead(QSslSocket* socket);
    void readMetered(QSslSocket* socket, Connection& connection);
    void handle(QSslSocket* socket, const Request& request);
    Answer serviceAnswer(const Request& request);
    Answer postServiceMessage(const QJsonObject& body, qint64 senderMessageId, const QByteArray& senderId,
                              const QByteArray& senderToken);
    // Stores a posted chat message, or, when it edits the sender's own
    // message of its chat, replaces that one's content; the stored message.
    StoredMessage storePost(StoredMessage message, qint64 editMessageId);
    Answer serviceMessagesAnswer(const Request& request, const QByteArray& senderId);
    bool refusedSender(const Request& request, QByteArray* senderId, Answer* refusal) const;
    void send(QSslSocket* socket, const Answer& answer);
    void sendPaced(QSslSocket* socket, const Answer& answer);
    qint64 createdAt(qint64 messageId);

    TestCertificateAuthority::Issued certificate_;
    std::unique_ptr<TestCertificateAuthority> foreignAuthority_;
    QHash<QSslSocket*, std::shared_ptr<Connection>> connections_;
    QList<QPair<QByteArray, Answer>> scripted_;
    QList<Held> held_;
    bool holdAnswers_ = false;
    QByteArray dropRequestsTo_;
    QList<Request> requests_;
    QList<StoredMessage> messages_;
    QList<StoredServiceMessage> serviceMessages_;
    QMap<QByteArray, QByteArray> blocks_;
    // "<chatId>/<hash hex>" -> header data.
    QHash<QByteArray, QByteArray> headers_;
    qint64 nextMessageId_ = 1;
    int cutAnswers_ = 0;
    int absorbedRepeats_ = 0;
    int nextBlock_ = 1;
    int connectionCount_ = 0;
    bool realTime_ = false;
    qint64 blockDownloadRate_ = 0;
    qint64 lastCreated_ = 0;
    SenderLookup senders_;
    ChatAccess chatAccess_;
    HistoryKept historyKept_;
    InHistoryOf inHistoryOf_;
    QHash<QByteArray, int> historyPages_;
    CurrentCertificates currentCertificates_;
};
