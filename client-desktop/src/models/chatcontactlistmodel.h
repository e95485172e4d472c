#pragma once

#include "models/abstractcontactlistmodel.h"
#include "repositories/chatmember.h"

// The members of one chat, in the order of the member list the chat presenter
// hands over, with each member's role and comment and a flag on the user's
// own row. GUI thread.
class ChatContactListModel : public AbstractContactListModel
{
    Q_OBJECT

public:
    enum ContactFlag {
        NoFlags = 0,
        IsSelfContact = 1,
    };
    Q_DECLARE_FLAGS(ContactFlags, ContactFlag)
    Q_FLAG(ContactFlags)

    explicit ChatContactListModel(QObject* parent = nullptr);
    ~ChatContactListModel() override;

    // Resets to uninitialized and empty, in one model reset.
    void clear() override;
    qint64 contactIdAt(const QModelIndex& index) const override;
    int indexOfContact(qint64 contactId) const override;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Only an empty model takes a member list; clear() first for another.
    void setChatMembers(const QList<ChatMember>& members);
    // Appended as the last row; a listed member gets the role and text.
    void addChatMember(QSharedPointer<Contact> contact, Chat::ContactRole role, const QString& text);
    void removeChatMember(QSharedPointer<Contact> contact);
    QList<ChatMember> chatMembers() const { return members_; }
    // A new role clears the member's comment.
    void setChatContactRole(qint64 contactId, Chat::ContactRole role);

protected slots:
    void onContactDataChanged(QSharedPointer<Contact> contact);

private:
    QList<ChatMember> members_;
    qint64 selfContactId_ = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ChatContactListModel::ContactFlags)
