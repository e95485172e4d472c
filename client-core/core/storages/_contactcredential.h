#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

// One row of ContactCredentials.
struct _ContactCredential
{
    qint64 contactId = 0;
    // SHA-256 of the UTF-8 of the lower-cased text; for a contact known only
    // by hash, the hash as handed in.
    QByteArray hash;
    QString original;
    int type = 0;
    bool registered = false;
};

Q_DECLARE_METATYPE(_ContactCredential)
