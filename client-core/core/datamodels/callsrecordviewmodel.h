#pragma once

#include "core/datamodels/callresult.h"
#include "core/datamodels/callselecttype.h"
#include "core/datamodels/recordlistdataviewmodelabscract.h"

// The call history: one unnamed section of call ids, newest first, holding
// the kind of calls the reader asked for. New calls go to the front, pages of
// older calls to the end.
class CallsRecordViewModel : public RecordListDataViewModelAbscract
{
    Q_OBJECT

public:
    static constexpr qint32 kListType = 1;

    // callIds come newest first, as the call history pages them.
    CallsRecordViewModel(CoreApi::CallSelectType selectType, const QList<qint64>& callIds);

    CoreApi::CallSelectType selectType() const { return selectType_; }

    // Appends the next page of older calls; ids already in the list are not
    // added again.
    void appendRecords(const QList<qint64>& callIds);

    // The oldest call in the list, from which the next page is read.
    utility::optional<qint64> lastRecordId() const;

    // Told by the call history that every record is gone: drops them all and
    // tells the reader to read the list again.
    void reloadList() override;

public slots:
    void onCallAdded(qint64 callId, bool isIncoming, CoreApi::CallResult callResult);

protected:
    Insertion insertRecordIntoSection(Section& section, qint64 recordId) override;

private:
    bool bulkInsert_ = false;
    const CoreApi::CallSelectType selectType_;
};
