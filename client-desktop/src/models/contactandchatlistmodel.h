#pragma once

#include "repositories/chat.h"
#include "repositories/contact.h"

#include "core/controllers/chatresulttypes.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVector>

#include <optional>

// The possible recipients of a forward or a share: the user's contacts and
// chats in one list ordered by name, a person with a one-to-one chat listed
// once, as that chat. Loaded on the view's first fetchMore, then kept current
// from the repositories' signals. GUI thread.
class ContactAndChatListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum EntryKind {
        Contact = 0,
        Chat = 1,
        SingleChat = 2,
    };
    Q_ENUM(EntryKind)

    enum Role {
        ID = Qt::UserRole + 1,
        Name,
        ChatType,
        Encrypted,
        IsChat,
        AvatarUrl,
        CanSendMessage,
    };
    Q_ENUM(Role)

    struct Entry
    {
        qint64 id = 0;
        EntryKind kind = Contact;
        bool operator==(const Entry& other) const { return id == other.id && kind == other.kind; }
    };

    explicit ContactAndChatListModel(QObject* parent = nullptr);
    ~ContactAndChatListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void fetchMore(const QModelIndex& parent) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The name the row is filed under (its display name), read without the
    // repositories: what a search matches first.
    QString nameAt(int row) const;
    // The row's IsChat, and its CanSendMessage and Encrypted both; false for
    // rows out of range.
    bool isChatAt(int row) const;
    bool sendableAt(int row) const;
    // The row's entry as one key, and the revision it was filed or renamed
    // at; 0 for rows out of range. Revisions only grow: revision() is the
    // last one given.
    qint64 keyAt(int row) const;
    quint64 filedAt(int row) const;
    quint64 revision() const { return revision_; }

private slots:
    void onChatListLoaded(QList<qint64> ids);
    void onChatLoaded(qlonglong id);
    void onChatNameChanged(qlonglong id);
    void onChatAvatarUrlChanged(qlonglong id);
    void onChatAdded(QSharedPointer<::Chat> chat, CoreApi::NewChatResult result);
    void onChatDeleted(QSharedPointer<::Chat> chat, CoreApi::DeleteChatResult result);
    void onContactListLoaded(QList<qint64> ids);
    void onContactChanged(QSharedPointer<::Contact> contact);
    void onContactAdded(QSharedPointer<::Contact> contact);
    void onContactDeleted(QSharedPointer<::Contact> contact);

private:
    // What a row shows and is searched by, taken when it is filed and when
    // its entity's signals say: the repositories keep only the recently used
    // of thousands of chats and contacts, and a row read through them would
    // have its entity loaded again.
    struct Row
    {
        QString name;
        Entry entry;
        ::Chat::Type chatType = ::Chat::SingleChat;
        bool encrypted = true;
        bool canSendMessage = true;
        QUrl avatarUrl;
        // A one-to-one chat's other member.
        qint64 peer = 0;
        // When the row was filed or last renamed (revision_).
        quint64 filed = 0;
    };
    // Ordered by name; of two rows with one name the one filed later is
    // above. A vector: a row is reached at once, a name by halving.
    using Entries = QVector<Row>;
    static Row rowFor(const ::Chat& chat, EntryKind kind);
    static Row rowFor(const ::Contact& contact);
    // The row with the next revision: a search tests it anew.
    Row stamped(Row row);

    void makeConnections();
    // Once both id lists are there; a later list rebuilds the entries.
    void scheduleCombining();
    void combineItems();
    void fillEntries();
    // Channels need the user as an administrator; nobody sees a chat he was
    // excluded from.
    // Without the contact repository every chat is admitted.
    static std::optional<qint64> myContactId();
    static bool admits(const ::Chat& chat, std::optional<qint64> me);
    static EntryKind kindOf(const ::Chat& chat);
    // The contact rows of these ids go.
    static void dropContacts(Entries& rows, const QSet<qint64>& ids);
    // The chat's first member, 0 without members.
    static qint64 peerOf(const ::Chat& chat);
    // Whether a one-to-one chat of this contact is listed in its place.
    bool isRepresentedByChat(qint64 contactId, const QString& name) const;
    QVariant getData(int row, int role) const;

    // The row of the entry filed under the name, -1 when there is none.
    int find(const QString& name, const Entry& entry) const;
    // Where an entry filed now under the name would land.
    int insertionRow(const QString& name) const;
    void insertEntry(const Row& entry);
    void removeEntry(int row);
    // The row's data replaced, announced.
    void updateEntry(int row, const Row& entry);
    // dataChanged, then the entry filed again under its new name with its
    // move announced.
    void refile(int row, const Row& entry);
    void removeContactEntry(qint64 contactId, const QString& fallbackName);
    void emitRowChanged(int row);
    // The chats and contacts whose data came after the lists are filed
    // together once the answers of this turn are in: one by one, each row
    // would be announced (and filtered, and laid out) on its own.
    void scheduleFiling();
    void fileLoadedEntries();
    void fileManyLoaded(const QVector<QSharedPointer<::Contact>>& contacts,
                        const QVector<QSharedPointer<::Chat>>& chats);
    void fileLoadedChat(const QSharedPointer<::Chat>& chat);
    void fileContact(const QSharedPointer<::Contact>& contact);
    // The chats and contacts not cached when the lists came are made and
    // loaded a few hundred a turn: thousands at once would hold the turn the
    // lists arrive in, and their answers the turn after.
    void loadUnloaded();

    Entries entries_;
    QVector<QSharedPointer<::Chat>> loadedChats_;
    QHash<qint64, QSharedPointer<::Chat>> awaitedChats_;
    QVector<QSharedPointer<::Contact>> loadedContacts_;
    QHash<qint64, QSharedPointer<::Contact>> awaitedContacts_;
    bool chatListLoaded_ = false;
    bool contactListLoaded_ = false;
    QHash<qint64, QString> chatNames_;
    QHash<qint64, QString> contactNames_;
    QVector<qint64> unloadedContacts_;
    QVector<qint64> unloadedChats_;
    QTimer* const loadPacer_;
    QTimer* const filingPacer_;
    QTimer* const combiner_;
    quint64 revision_ = 0;
};
