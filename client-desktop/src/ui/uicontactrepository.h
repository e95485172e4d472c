#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

class Contact;

// The contact repository as the UI layer reads it: the names of message
// authors. Looked up in the service registry under this type, where the
// program puts a view over ContactRepository (uirepositoryadapters.h); the
// operations carry the repository's own names.
class UiContactRepository : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The display name, tr("You") for the own account, empty while not loaded.
    virtual QString getContactName(qint64 contactId) = 0;
    // The cached contact, or a new one not loaded yet; null for id 0.
    virtual QSharedPointer<Contact> getContactById(qint64 contactId) = 0;
    virtual void load(QSharedPointer<Contact> contact) = 0;
};
