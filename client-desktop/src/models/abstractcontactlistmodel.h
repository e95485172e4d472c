#pragma once

#include "providers/contactmetainformation.h"
#include "repositories/contact.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QPersistentModelIndex>
#include <QSharedPointer>

Q_DECLARE_LOGGING_CATEGORY(lcContactListModel)

// The base of the list models whose rows are contacts: rows are (id, name)
// items in the contact order; each row's entity is resolved from the contact
// repository the first time a view asks for its data, and kept. GUI thread.
class AbstractContactListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit AbstractContactListModel(QObject* parent = nullptr);
    ~AbstractContactListModel() override;

    // Back to uninitialized and empty, without model signals.
    virtual void clear();
    // 0 outside the rows.
    virtual qint64 contactIdAt(const QModelIndex& index) const;
    // -1 when the contact has no row.
    virtual int indexOfContact(qint64 contactId) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // At its sorted place; a listed id is moved instead.
    bool insertContact(const ContactMetaInformation& item);
    // The name of a listed contact changed: the row goes to its new place.
    bool moveContact(const ContactMetaInformation& item);
    bool removeContact(qint64 contactId);
    void removeAllRows();
    // The row's entity, resolved (and loaded) on first use; null outside the
    // rows or without the repository.
    QSharedPointer<Contact> contactAt(const QModelIndex& index) const;

    bool isInitialized() const { return initialized_; }
    // Whether a row's entity has been resolved.
    bool hasCachedContact(qint64 contactId) const { return contactCache_.contains(contactId); }

protected slots:
    bool onFullContactListLoaded(const QList<ContactMetaInformation>& list);
    void onAddContact(QSharedPointer<Contact> contact);
    void onDeleteContact(QSharedPointer<Contact> contact);

protected:
    // dataChanged for the row the contact was shown in, when it was shown;
    // the row shows this object from then on.
    void refreshContact(const QSharedPointer<Contact>& contact);
    // Refused (false) with the uninitialized warning of the caller.
    bool acceptsContactChange(const char* operation, qint64 contactId) const;
    // Chat member rows are not sorted: they append.
    void appendItem(const ContactMetaInformation& item);
    void setInitialized(bool initialized) { initialized_ = initialized; }
    // The only writes of the rows, so the row index follows them; the caller
    // announces them.
    void setItems(QList<ContactMetaInformation> items);
    void insertItem(int row, const ContactMetaInformation& item);
    void eraseItems(int first, int last);
    const QList<ContactMetaInformation>& items() const { return items_; }
    void clearContactCache() { contactCache_.clear(); }

private:
    struct CachedContact
    {
        QSharedPointer<Contact> contact;
        QPersistentModelIndex index;
    };

    // `count` rows came, went or moved: every other row is at most that many
    // rows from where it was.
    void rowsShifted(int count);
    void moveItem(int from, int to);
    void indexRows() const;

    bool initialized_ = false;
    QList<ContactMetaInformation> items_;
    // Each listed id's first row as it was last seen; since then the rows
    // have shifted at most shifts_ places, so an id is looked for that far
    // around it. A shift of each row after every write would cost more than
    // the write itself; past kMaxShifts the places are taken anew. Kept only
    // while indexed_.
    mutable QHash<qint64, int> rowOfId_;
    mutable int shifts_ = 0;
    mutable bool indexed_ = false;
    // rowOfId_ may hold ids no longer listed: rows went while not indexed.
    mutable bool strayIds_ = false;
    // Some id has two rows (a search list may): a removed row's id is then
    // looked up anew.
    mutable bool repeatedIds_ = false;
    mutable QHash<qint64, CachedContact> contactCache_;
};
