#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

// One address-book entry of an import, a row of ContactsSync.
struct _ContactsSyncEntry
{
    QString platformId;
    QString credential;
    QByteArray credentialHash;
    int status = 0;
    QString originalPhone;
    QString name;
};

Q_DECLARE_METATYPE(_ContactsSyncEntry)
Q_DECLARE_METATYPE(QList<_ContactsSyncEntry>)
