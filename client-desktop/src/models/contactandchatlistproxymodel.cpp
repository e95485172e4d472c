#include "models/contactandchatlistproxymodel.h"

#include "models/contactandchatlistmodel.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcContactAndChatListProxyModel, "app.ContactAndChatListProxyModel", QtWarningMsg)

ContactAndChatListProxyModel::ContactAndChatListProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    setObjectName(QStringLiteral("ContactAndChatListProxyModel"));
}

ContactAndChatListProxyModel::~ContactAndChatListProxyModel() = default;

void ContactAndChatListProxyModel::setSourceModel(QAbstractItemModel* model)
{
    sourceListModel_ = qobject_cast<ContactAndChatListModel*>(model);
    if (!sourceListModel_) {
        qCCritical(lcContactAndChatListProxyModel).noquote() << objectName() << "setSourceModel" << "Wrong model!";
        return;
    }
    QSortFilterProxyModel::setSourceModel(model);
}

void ContactAndChatListProxyModel::setFilters(const QVariantMap& filters)
{
    if (filters != filters_) {
        filters_ = filters;
        emit filtersChanged();
    }
    const auto name = filters_.constFind(QStringLiteral("nameFilter"));
    nameFilter_ = name == filters_.cend() ? QString() : name->toString();
    messageType_ = filters_.value(QStringLiteral("messageType"), 0).toInt();
    invalidateFilter();
}

void ContactAndChatListProxyModel::setContactsOnly(bool only)
{
    if (only == contactsOnly_)
        return;
    contactsOnly_ = only;
    emit contactsOnlyChanged();
    invalidateFilter();
}

bool ContactAndChatListProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (!sourceListModel_ || sourceParent.isValid())
        return false;
    // Most rows of a search fail on the name, which the model holds itself.
    if (!nameFilter_.isNull() && !sourceListModel_->nameAt(sourceRow).contains(nameFilter_, Qt::CaseInsensitive))
        return false;
    const QModelIndex row = sourceListModel_->index(sourceRow, 0, sourceParent);
    if (contactsOnly_ && sourceListModel_->data(row, ContactAndChatListModel::IsChat).toBool())
        return false;
    return sourceListModel_->data(row, ContactAndChatListModel::CanSendMessage).toBool()
           && sourceListModel_->data(row, ContactAndChatListModel::Encrypted).toBool();
}
