/*
 * Keeps at most one presenter per contact id as presenters are added, whether they are created on
 * demand by ensurePresenterForId or declared in QML through the default property. Both ways check
 * getPresenterFor first and end in take, which stores the presenter and watches for its
 * destruction. The list deletes what it still holds when it is cleared or destroyed.
 */
#include "presenters/contactdetailspresenterlist.h"

#include "presenters/contactdetailspresenter.h"

#include <utility>

ContactDetailsPresenterList::ContactDetailsPresenterList(QObject* parent)
    : QObject(parent)
{
}

// Presenters declared in QML need not be children of this object, so QObject's own cleanup of
// children can't be relied on to delete them.
ContactDetailsPresenterList::~ContactDetailsPresenterList() { deleteAll(); }

void ContactDetailsPresenterList::deleteAll()
{
    // The member is emptied before deleting. Each deletion emits destroyed, whose handler removes
    // the presenter from presenters_; walking a separate copy keeps that from changing the vector
    // under the loop.
    const QVector<ContactDetailsPresenter*> presenters = std::exchange(presenters_, {});
    qDeleteAll(presenters);
}

void ContactDetailsPresenterList::take(ContactDetailsPresenter* presenter)
{
    // The handler below only compares the pointer. By the time destroyed is emitted, the presenter
    // part of the object is already gone, so it must not be used.
    presenters_.append(presenter);
    // One deleted elsewhere (by the QML engine) leaves the list.
    connect(presenter, &QObject::destroyed, this, [this, presenter] { presenters_.removeAll(presenter); });
}

void ContactDetailsPresenterList::addPresenterFor(Int64 contactId) { ensurePresenterForId(contactId); }

ContactDetailsPresenter* ContactDetailsPresenterList::getPresenterFor(Int64 contactId) const
{
    if (contactId == 0)
        return nullptr;
    // The ids are read from the presenters on each search, so one whose contact was changed later
    // is found under its new id.
    for (ContactDetailsPresenter* presenter : presenters_) {
        if (presenter->contactId() != 0 && presenter->contactId() == contactId)
            return presenter;
    }
    return nullptr;
}

ContactDetailsPresenter* ContactDetailsPresenterList::ensurePresenterForId(Int64 contactId)
{
    if (contactId == 0)
        return nullptr;
    if (ContactDetailsPresenter* found = getPresenterFor(contactId))
        return found;
    auto* presenter = new ContactDetailsPresenter(this);
    // The id is set before the presenter joins the list, so a search never meets the new entry
    // with id 0.
    presenter->setContactId(contactId);
    take(presenter);
    return presenter;
}

QQmlListProperty<ContactDetailsPresenter> ContactDetailsPresenterList::data()
{
    // The callbacks are static and get back to the list through the property's object pointer, so
    // the data pointer stays null.
    return QQmlListProperty<ContactDetailsPresenter>(this, nullptr, &ContactDetailsPresenterList::appendPresenter,
                                                     &ContactDetailsPresenterList::presenterCount,
                                                     &ContactDetailsPresenterList::presenterAt,
                                                     &ContactDetailsPresenterList::clearPresenters);
}

void ContactDetailsPresenterList::appendPresenter(QQmlListProperty<ContactDetailsPresenter>* list,
                                                  ContactDetailsPresenter* presenter)
{
    auto* self = static_cast<ContactDetailsPresenterList*>(list->object);
    // A null presenter, one without an id, or a second one for a known id is ignored and does not
    // become the list's property.
    if (!presenter || presenter->contactId() == 0 || self->getPresenterFor(presenter->contactId()))
        return;
    self->take(presenter);
}

int ContactDetailsPresenterList::presenterCount(QQmlListProperty<ContactDetailsPresenter>* list)
{
    return static_cast<ContactDetailsPresenterList*>(list->object)->presenters_.size();
}

ContactDetailsPresenter* ContactDetailsPresenterList::presenterAt(QQmlListProperty<ContactDetailsPresenter>* list,
                                                                  int index)
{
    const auto& presenters = static_cast<ContactDetailsPresenterList*>(list->object)->presenters_;
    // An index outside the list gives null: with two presenters, 0 and 1 are valid and 2 is not.
    return index >= 0 && index < presenters.size() ? presenters.at(index) : nullptr;
}

void ContactDetailsPresenterList::clearPresenters(QQmlListProperty<ContactDetailsPresenter>* list)
{
    // Clearing from QML deletes the presenters as well, so pointers handed out earlier become
    // invalid.
    static_cast<ContactDetailsPresenterList*>(list->object)->deleteAll();
}
