#pragma once

#include "models/namenarrowing.h"
#include "models/refilteringproxymodel.h"

#include <QPointer>
#include <QVariantMap>

class ContactAndChatListModel;

// The recipients the user can send to (not blocked, encrypted, sendable),
// narrowed by the dialog's search text. GUI thread.
class ContactAndChatListProxyModel : public RefilteringProxyModel
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap filters READ filters WRITE setFilters NOTIFY filtersChanged)
    // Only the contacts' rows, no chat's: a contact's row leaves when its
    // one-to-one chat is made.
    Q_PROPERTY(bool contactsOnly READ contactsOnly WRITE setContactsOnly NOTIFY contactsOnlyChanged)

public:
    explicit ContactAndChatListProxyModel(QObject* parent = nullptr);
    ~ContactAndChatListProxyModel() override;

    // Takes only a ContactAndChatListModel; any other model leaves the
    // source as it is and rejects every row.
    void setSourceModel(QAbstractItemModel* model) override;

    QVariantMap filters() const { return filters_; }
    // "nameFilter": the search text; "messageType": kept, not filtered on.
    void setFilters(const QVariantMap& filters);
    bool contactsOnly() const { return contactsOnly_; }
    void setContactsOnly(bool only);

signals:
    void filtersChanged();
    void contactsOnlyChanged();

protected:
    bool acceptsRow(int sourceRow) const override;

private:
    void refilter();

    QVariantMap filters_;
    QString nameFilter_;
    int messageType_ = 0;
    bool contactsOnly_ = false;
    QPointer<ContactAndChatListModel> sourceListModel_;
    // By entry: only the rows matched by name for a shorter text, and those
    // filed or renamed since, are tested again.
    NameNarrowing narrowing_;
};
