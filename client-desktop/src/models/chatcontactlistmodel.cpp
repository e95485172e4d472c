/*
 * Lists a chat's members by pairing two lists row by row: the base class keeps the contacts, and
 * members_ keeps each one's role and comment. data() answers role, comment and the self flag from
 * members_ and leaves the other roles to the base. setChatMembers() fills the model, after which
 * members are added, updated or removed one at a time. A change of rows must touch both lists at
 * the same position, or a row would show another member's role.
 */
#include "models/chatcontactlistmodel.h"

#include "models/contactlistmodelroles.h"
#include "repositories/contactrepository.h"
#include "serviceregistry.h"

#include "core/utils/dcheckmessage.h"

#include <QDebug>

ChatContactListModel::ChatContactListModel(QObject* parent)
    : AbstractContactListModel(parent)
{
    setObjectName(QStringLiteral("ChatContactListModel"));
    qDebug() << "ChatContactListModel::makeConnections()" << this;
    const auto repository = ServiceRegistry::instance().get<ContactRepository>();
    if (!repository)
        return;
    connect(repository.get(), &ContactRepository::contactDataChanged, this,
            &ChatContactListModel::onContactDataChanged);
    // Read once, at construction: without a contact here selfContactId_ stays 0.
    if (const QSharedPointer<Contact> self = repository->getMyContact())
        selfContactId_ = self->id();
}

ChatContactListModel::~ChatContactListModel() = default;

void ChatContactListModel::clear()
{
    // Both lists are emptied inside one reset, so no view can read a row that only one of them
    // still has.
    beginResetModel();
    AbstractContactListModel::clear();
    members_.clear();
    endResetModel();
}

qint64 ChatContactListModel::contactIdAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= members_.size())
        return 0;
    return members_.at(index.row()).contactId;
}

// Linear search for the first match; -1 means the contact is not listed, and callers test for it
// before using the result as a row.
int ChatContactListModel::indexOfContact(qint64 contactId) const
{
    for (int row = 0; row < members_.size(); ++row) {
        if (members_.at(row).contactId == contactId)
            return row;
    }
    return -1;
}

QVariant ChatContactListModel::data(const QModelIndex& index, int role) const
{
    const bool isMemberRow = index.isValid() && index.row() >= 0 && index.row() < members_.size();
    // An index outside the list gets a default-constructed member, so the role and comment cases
    // below need no range check of their own.
    const ChatMember member = isMemberRow ? members_.at(index.row()) : ChatMember();
    switch (role) {
    case ContactListModelRoles::ChatContactRole:
        return static_cast<int>(member.role);
    case ContactListModelRoles::CommentRole:
        return member.text;
    case ContactListModelRoles::ContactFlagsRole:
        return static_cast<int>(isMemberRow && member.contactId == selfContactId_ ? IsSelfContact : NoFlags);
    default:
        return AbstractContactListModel::data(index, role);
    }
}

QHash<int, QByteArray> ChatContactListModel::roleNames() const
{
    // The base's names without the credentials, and the member roles.
    static const QHash<int, QByteArray> names{
        {ContactListModelRoles::ContactIdRole, QByteArrayLiteral("contactId")},
        {ContactListModelRoles::NameRole, QByteArrayLiteral("contactName")},
        {ContactListModelRoles::CompanyNameRole, QByteArrayLiteral("contactCompanyName")},
        {ContactListModelRoles::AvatarUrlRole, QByteArrayLiteral("contactAvatarUrl")},
        {ContactListModelRoles::ChatContactRole, QByteArrayLiteral("chatContactRole")},
        {ContactListModelRoles::ContactFlagsRole, QByteArrayLiteral("contactFlags")},
        {ContactListModelRoles::CommentRole, QByteArrayLiteral("comment")},
    };
    return names;
}

void ChatContactListModel::setChatMembers(const QList<ChatMember>& members)
{
    QList<ContactMetaInformation> list;
    list.reserve(members.size());
    // The base gets only the ids, in the given order, with empty names; that order is what lets
    // row n of the base and members_[n] mean the same contact.
    for (const ChatMember& member : members)
        list.append({member.contactId, QString()});
    // The rows are announced before the members are there; views read them
    // only once the insertion has ended, through members_, which is set by
    // then.
    const QList<ChatMember> previous = members_;
    members_ = members;
    if (!onFullContactListLoaded(list))
        members_ = previous;
    DCHECK(members.size() == rowCount()) << "Must have same size";
}

void ChatContactListModel::addChatMember(QSharedPointer<Contact> contact, Chat::ContactRole role,
                                         const QString& text)
{
    if (!contact)
        return;
    const qint64 id = contact->id();
    const int listed = indexOfContact(id);
    // A contact that is already listed keeps its row and gets the new role and text in place, so
    // adding it again does not give it a second row.
    if (listed != -1 && isInitialized()) {
        ChatMember& member = members_[listed];
        // Nothing changed, so no view is told to repaint.
        if (member.role == role && member.text == text)
            return;
        member.role = role;
        member.text = text;
        const QModelIndex changed = index(listed);
        emit dataChanged(changed, changed, {ContactListModelRoles::ChatContactRole, ContactListModelRoles::CommentRole});
        return;
    }
    // Stored before appendItem() adds the row, so that a view reading the new row at once already
    // finds its role and text.
    members_.append({id, role, text});
    if (!acceptsContactChange("insertContact", id))
        return;
    // The announced row is the one the member's data land in: the last.
    appendItem({id, contact->displayName()});
}

void ChatContactListModel::removeChatMember(QSharedPointer<Contact> contact)
{
    if (!contact)
        return;
    const qint64 id = contact->id();
    const int row = indexOfContact(id);
    if (row == -1 || !isInitialized()) {
        // The base's refusal and its warning.
        removeContact(id);
        // A listed contact gets here only while the model is uninitialized, so its entry goes
        // without any row signals.
        if (row != -1)
            members_.removeAt(row);
        return;
    }
    // The removal is announced before either list shrinks and ended after both have, as Qt
    // requires; both lose the same row.
    beginRemoveRows(QModelIndex(), row, row);
    eraseItems(row, row);
    members_.removeAt(row);
    endRemoveRows();
}

void ChatContactListModel::setChatContactRole(qint64 contactId, Chat::ContactRole role)
{
    const int row = indexOfContact(contactId);
    const QModelIndex changed = row == -1 ? QModelIndex() : index(row);
    DCHECK(changed.isValid()) << "Must present in model";
    if (!changed.isValid())
        return;
    ChatMember& member = members_[row];
    // Setting the role a member already has returns here, so the comment survives and no signal
    // goes out.
    if (member.role == role)
        return;
    member.role = role;
    member.text.clear();
    emit dataChanged(changed, changed, {ContactListModelRoles::ChatContactRole});
}

// Refreshes only what the base shows of the contact; role and comment belong to the chat
// membership and are not touched.
void ChatContactListModel::onContactDataChanged(QSharedPointer<Contact> contact)
{
    if (contact && acceptsContactChange("onContactDataChanged", contact->id()))
        refreshContact(contact);
}
