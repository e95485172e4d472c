#pragma once

#include "int64.h"

#include <QObject>
#include <QQmlListProperty>
#include <QVector>

class ContactDetailsPresenter;

// One contact details presenter per contact id, shared by the views that show
// the same contact (the senders of a chat's messages). The list owns them.
// GUI thread.
class ContactDetailsPresenterList : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQmlListProperty<ContactDetailsPresenter> data READ data)
    Q_CLASSINFO("DefaultProperty", "data")

public:
    explicit ContactDetailsPresenterList(QObject* parent = nullptr);
    ~ContactDetailsPresenterList() override;

    Q_INVOKABLE void addPresenterFor(Int64 contactId);
    // Null for id 0 or an id without a presenter.
    Q_INVOKABLE ContactDetailsPresenter* getPresenterFor(Int64 contactId) const;
    // The found or a new presenter; null for id 0.
    Q_INVOKABLE ContactDetailsPresenter* ensurePresenterForId(Int64 contactId);

    QQmlListProperty<ContactDetailsPresenter> data();

private:
    static void appendPresenter(QQmlListProperty<ContactDetailsPresenter>* list, ContactDetailsPresenter* presenter);
    static int presenterCount(QQmlListProperty<ContactDetailsPresenter>* list);
    static ContactDetailsPresenter* presenterAt(QQmlListProperty<ContactDetailsPresenter>* list, int index);
    static void clearPresenters(QQmlListProperty<ContactDetailsPresenter>* list);

    void take(ContactDetailsPresenter* presenter);
    void deleteAll();

    QVector<ContactDetailsPresenter*> presenters_;
};
