#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

// One row of a contact list: the id and the name it is ordered by.
struct ContactMetaInformation
{
    qint64 id = 0;
    // Normalised; empty when the core has none.
    QString name;

    bool operator==(const ContactMetaInformation& other) const { return id == other.id && name == other.name; }
};

// The order of every contact list: the name without regard to case, then the
// signed id.
bool contactItemLess(const ContactMetaInformation& a, const ContactMetaInformation& b);

Q_DECLARE_METATYPE(ContactMetaInformation)
Q_DECLARE_METATYPE(QList<ContactMetaInformation>)
