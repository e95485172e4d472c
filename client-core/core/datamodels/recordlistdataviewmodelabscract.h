#pragma once

#include "core/datamodels/recordlistdatalistener.h"
#include "core/datamodels/recordlistdataviewmodel.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

// The common implementation of the record lists: named sections of record ids,
// ordered and matched by section id without regard to letter case. The model
// lives on a core thread, where its slots run; readers call the interface
// from their own thread. Listeners are told of each change after the model's
// lock is released, so a listener may read the model from its notification.
class RecordListDataViewModelAbscract : public QObject,
                                        public CoreApi::RecordListDataViewModel,
                                        public CoreApi::RecordListDataListener
{
    Q_OBJECT

public:
    struct Section
    {
        QString id;
        RecordListDataViewModelAbscract* model = nullptr;
        std::vector<qint64> records;
    };

    // Where insertRecordIntoSection put a record.
    struct Insertion
    {
        bool inserted = false;
        qint64 indexInSection = 0;
    };

    explicit RecordListDataViewModelAbscract(qint32 listType);
    ~RecordListDataViewModelAbscract() override;

    // CoreApi::RecordListDataViewModel
    qint32 listType() const override { return listType_; }
    void setListener(std::shared_ptr<CoreApi::RecordListDataListener> listener) override;
    qint64 recordsCount() const override;
    qint64 sectionsCount() const override;
    utility::optional<CoreApi::ListRecordIndexPath> indexPathOfRecord(qint64 recordId) const override;
    utility::optional<qint64> recordIdAt(qint64 listIndex) const override;
    utility::optional<QString> sectionIdAt(qint64 sectionIndex) const override;
    utility::optional<QString> sectionIdAt(const qint32& sectionIndex) const override;
    QList<qint64> recordIds() const override;
    void removeRecord(qint64 recordId) override;
    void close() override;

    // CoreApi::RecordListDataListener: forwarded unchanged to the listener.
    void recordChanged(const CoreApi::ListRecordIndexPath& path) override;
    void recordInserted(const CoreApi::ListRecordIndexPath& path) override;
    void recordRangeInserted(const QList<CoreApi::ListRecordIndexPath>& paths) override;
    void recordDeleted(const CoreApi::ListRecordIndexPath& path) override;
    void reloadList() override;

protected:
    // Puts a new record into the section; the base appends it at the end.
    virtual Insertion insertRecordIntoSection(Section& section, qint64 recordId);
    // 0 equal, 1 a before b, 2 otherwise; compared lower-cased.
    virtual int compareSectionIds(const QString& a, const QString& b) const;
    // Bulk insertion without lock and without notification: while the model
    // is not yet shared, or under the write lock. Ids already present are
    // skipped, so a record is never in the list twice.
    virtual void addRecords(const QString& sectionId, const QList<qint64>& recordIds);

public slots:
    // An id already present is handled as a change of that record.
    virtual void onRecordAdded(qint64 recordId, QString sectionId);
    virtual void onRecordChanged(qint64 recordId);
    virtual void onRecordRemoved(qint64 recordId);

protected:
    // Callers hold lock_ for any of these.
    utility::optional<CoreApi::ListRecordIndexPath> pathOfLocked(qint64 recordId) const;
    qint64 recordsCountLocked() const;
    Section* findSectionLocked(const QString& sectionId);
    Section* findOrCreateSectionLocked(const QString& sectionId);
    const Section* firstSectionLocked() const;
    void clearLocked();
    bool containsLocked(qint64 recordId) const { return index_.contains(recordId); }

    // Send to the listener, if any; called without holding lock_.
    void notifyChanged(const CoreApi::ListRecordIndexPath& path);
    void notifyInserted(const CoreApi::ListRecordIndexPath& path);
    void notifyRangeInserted(const QList<CoreApi::ListRecordIndexPath>& paths);
    void notifyDeleted(const CoreApi::ListRecordIndexPath& path);
    void notifyReloadList();

    // Guards the sections, the index and the listener.
    mutable std::shared_mutex lock_;
    // Held across a change and its notification, so that listeners hear of
    // changes made from different threads in the order they were made.
    std::recursive_mutex notificationOrder_;

private:
    std::shared_ptr<CoreApi::RecordListDataListener> currentListener() const;

    struct SectionLess
    {
        const RecordListDataViewModelAbscract* model;
        bool operator()(const QString& a, const QString& b) const { return model->compareSectionIds(a, b) == 1; }
    };

    const qint32 listType_;
    std::shared_ptr<CoreApi::RecordListDataListener> listener_;
    std::map<QString, Section, SectionLess> sections_;
    QHash<qint64, Section*> index_;
};
