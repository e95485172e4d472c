/*
 * Groups contacts into sections keyed by the first character of the display name and leaves
 * storage and notification to the base class. The constructor loads the initial map, and later
 * changes arrive through the slots.
 */
#include "core/datamodels/contactsrecordviewmodel.h"

#include "core/utils/dcheckmessage.h"

ContactsRecordViewModel::ContactsRecordViewModel(const QMultiMap<QChar, qint64>& contactIdsByFirstLetter)
    : RecordListDataViewModelAbscract(kListType)
{
    // Ascending letters; each letter's ids in the map's own order.
    for (auto it = contactIdsByFirstLetter.constBegin(); it != contactIdsByFirstLetter.constEnd();) {
        // The inner loop consumes the whole run of one letter, so two ids under A and one under B
        // make two addRecords calls.
        const QChar letter = it.key();
        QList<qint64> ids;
        for (; it != contactIdsByFirstLetter.constEnd() && it.key() == letter; ++it)
            ids.append(it.value());
        addRecords(QString(letter), ids);
    }
}

QString ContactsRecordViewModel::sectionIdOf(const QString& displayName)
{
    // The fallback is a string of length one, not an empty string.
    return displayName.isEmpty() ? QString(QChar(u'\0')) : QString(displayName.at(0));
}

void ContactsRecordViewModel::onContactAdded(qint64 contactId, QString displayName)
{
    DCHECK(!displayName.isEmpty()) << "";
    onRecordAdded(contactId, sectionIdOf(displayName));
}

void ContactsRecordViewModel::onContactChanged(qint64 contactId, QString displayName)
{
    DCHECK(!displayName.isEmpty()) << "";
    // An id that is not in the list yet is treated as an addition, so a change may arrive before
    // the contact was ever added.
    if (indexPathOfRecord(contactId))
        onRecordChanged(contactId);
    else
        onRecordAdded(contactId, sectionIdOf(displayName));
}

void ContactsRecordViewModel::onContactRemoved(qint64 contactId) { onRecordRemoved(contactId); }
