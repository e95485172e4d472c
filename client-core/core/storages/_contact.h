#pragma once

#include "core/storages/_contactcertificate.h"
#include "core/storages/_contactcredential.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// A contact as the contacts storage loads it, with its credentials and
// certificates.
struct _Contact
{
    qint64 id = 0;
    QString name;
    QString company;
    QByteArray photo;
    // Read on its own with getContactBigPhoto.
    QByteArray bigPhoto;
    bool invited = false;
    bool authorized = false;
    bool blocked = false;
    bool favorites = false;
    // Any of the credentials is registered.
    bool registered = false;
    // The bits 1, 2 and 4 of hiddenInContactList: not shown in the contact
    // list; known only by a login hash; its public card is to be fetched.
    bool hidden = false;
    bool lookupPending = false;
    bool needsUpdate = false;
    bool found = false;
    // The bits 8, 16 and 32: name, company and photo come from a card the
    // user saved.
    bool nameFromCard = false;
    bool companyFromCard = false;
    bool photoFromCard = false;
    QDateTime lastRegisteredQuery;
    QList<_ContactCertificate> certificates;
    QList<_ContactCredential> credentials;
    // Selects the contact's colour; set by the contacts model, 0 from storage.
    qint64 colorId = 0;
};

Q_DECLARE_METATYPE(_Contact)
Q_DECLARE_METATYPE(QList<_Contact>)
