#pragma once

#include "core/datamodels/recordlistdataviewmodelabscract.h"

#include <QChar>
#include <QMultiMap>

// The contact list: one section per first character of the display name;
// the lower- and upper-case form of a letter share a section.
class ContactsRecordViewModel : public RecordListDataViewModelAbscract
{
    Q_OBJECT

public:
    static constexpr qint32 kListType = 0;

    explicit ContactsRecordViewModel(const QMultiMap<QChar, qint64>& contactIdsByFirstLetter);

    // The section a display name is filed under; an empty name goes under
    // the single character U+0000.
    static QString sectionIdOf(const QString& displayName);

public slots:
    void onContactAdded(qint64 contactId, QString displayName);
    // A contact already in the list keeps its place, whatever its new name.
    void onContactChanged(qint64 contactId, QString displayName);
    void onContactRemoved(qint64 contactId);
};
