/*
 * Filters the rows of a ContactAndChatListModel by search text, by an optional contacts-only
 * switch and by whether the source calls them sendable. The setters lead to refilter(), which
 * prepares narrowing_ for the current text and then has the rows tested again through
 * acceptsRow(). That test both reads narrowing_ and feeds it, so the matches of one search are
 * there for a longer text to start from.
 */
#include "models/contactandchatlistproxymodel.h"

#include "models/contactandchatlistmodel.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcContactAndChatListProxyModel, "app.ContactAndChatListProxyModel", QtWarningMsg)

ContactAndChatListProxyModel::ContactAndChatListProxyModel(QObject* parent)
    : RefilteringProxyModel(parent)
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
    // The rows say when they were filed or renamed: what the source does
    // between two keys needs no watching here.
    narrowing_.forget();
    // Comes after sourceListModel_ is set and the old matches are dropped: keys matched in the
    // former source must not narrow the rows of the new one.
    QSortFilterProxyModel::setSourceModel(model);
}

void ContactAndChatListProxyModel::refilter()
{
    if (nameFilter_.isEmpty() || !sourceListModel_) {
        narrowing_.forget();
        refilterRows();
        return;
    }
    // Must come before refilterRows(), because acceptsRow() asks narrowing_ about this text while
    // it tests the rows.
    narrowing_.begin(nameFilter_, sourceListModel_->rowCount(), sourceListModel_->revision());
    refilterRows();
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
    refilter();
}

void ContactAndChatListProxyModel::setContactsOnly(bool only)
{
    if (only == contactsOnly_)
        return;
    contactsOnly_ = only;
    emit contactsOnlyChanged();
    refilter();
}

bool ContactAndChatListProxyModel::acceptsRow(int sourceRow) const
{
    if (!sourceListModel_)
        return false;
    // Most rows of a search fail on the name, which the model holds itself.
    if (!nameFilter_.isNull()) {
        const qint64 key = sourceListModel_->keyAt(sourceRow);
        if (!narrowing_.mayMatch(nameFilter_, key, sourceListModel_->filedAt(sourceRow)))
            return false;
        if (!sourceListModel_->nameAt(sourceRow).contains(nameFilter_, Qt::CaseInsensitive))
            return false;
        // Recorded before the contacts-only and sendable tests, so that narrowing_ depends on the
        // name alone. A contact that matches "an" but isn't sendable stays a candidate for "ann"
        // and can still pass once it becomes sendable.
        narrowing_.matched(nameFilter_, key);
    }
    if (contactsOnly_ && sourceListModel_->isChatAt(sourceRow))
        return false;
    return sourceListModel_->sendableAt(sourceRow);
}
