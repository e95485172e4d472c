/*
 * Simple operations end up in `calls` as a name and an id, while history and record requests store
 * their listener and return without answering, so the test chooses when the answer comes and what
 * it is. The view model stands alone: the test hands it to the code under test and reads back the
 * listener set on it. Each class guards its methods with its own mutex, but the repository's lists
 * are public and unguarded for readers, so read them when no request can be running.
 */
#pragma once

// A call repository that records what the call screens ask and keeps each
// history request's listener for the test to answer, and a call-history view
// model whose ids the test sets. Answers may come from any thread.

#include "repositories/icallrepository.h"

#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

class FakeCallHistoryViewModel : public CoreApi::RecordListDataViewModel
{
public:
    explicit FakeCallHistoryViewModel(QList<qint64> ids = {})
        : ids_(std::move(ids))
    {
    }

    qint32 listType() const override { return 1; }
    // Counts every set, a null listener included; close() drops the listener without counting.
    void setListener(std::shared_ptr<CoreApi::RecordListDataListener> listener) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        listener_ = std::move(listener);
        ++listenerSets_;
    }
    qint64 recordsCount() const override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return ids_.size();
    }
    qint64 sectionsCount() const override { return 1; }
    // There is one section, numbered 0, so the same index fills both middle values: with ids {30,
    // 20, 10}, record 20 gives {0, 1, 1, 20} and record 40 gives no value. Of duplicate ids the
    // first is found.
    utility::optional<CoreApi::ListRecordIndexPath> indexPathOfRecord(qint64 recordId) const override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const int at = ids_.indexOf(recordId);
        if (at < 0)
            return {};
        return CoreApi::ListRecordIndexPath{0, at, at, recordId};
    }
    // The range is checked on the 64-bit index, so the narrowing to int below cannot cut it. With
    // three ids, 2 gives the last one; 3 and -1 give no value.
    utility::optional<qint64> recordIdAt(qint64 listIndex) const override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (listIndex < 0 || listIndex >= ids_.size())
            return {};
        return ids_.at(int(listIndex));
    }
    // The optional holds a null string for any position, even one past the end, so a caller never
    // sees it empty.
    utility::optional<QString> sectionIdAt(qint64) const override { return QString(); }
    utility::optional<QString> sectionIdAt(const qint32&) const override { return QString(); }
    QList<qint64> recordIds() const override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return ids_;
    }
    // Takes out every duplicate of the id and ignores an unknown one. The listener isn't told; a
    // test that needs the notice calls it itself.
    void removeRecord(qint64 recordId) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ids_.removeAll(recordId);
    }
    void close() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        listener_.reset();
        ids_.clear();
    }

    // The copy keeps the listener alive after the lock is released, even across close(). Calling
    // it outside the lock also lets it query this model without deadlock.
    std::shared_ptr<CoreApi::RecordListDataListener> listener() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return listener_;
    }
    int listenerSets() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return listenerSets_;
    }

private:
    mutable std::mutex mutex_;
    QList<qint64> ids_;
    std::shared_ptr<CoreApi::RecordListDataListener> listener_;
    int listenerSets_ = 0;
};

class FakeCallRepository : public ICallRepository
{
public:
    struct ListRequest
    {
        QString filter;
        int count = 0;
        std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel;
        std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> listener;
    };

    void startCall(qint64 chatId) override { record(QStringLiteral("startCall"), chatId); }
    void acceptCall(qint64 chatId) override { record(QStringLiteral("acceptCall"), chatId); }
    void rejectCall(qint64 chatId) override { record(QStringLiteral("rejectCall"), chatId); }
    void hangupCall(qint64 chatId) override { record(QStringLiteral("hangupCall"), chatId); }
    // The state goes into the operation's name, as an entry has room for just the id: muting chat
    // 7 gives ("mute", 7).
    void setMicrophoneMute(qint64 chatId, bool mute) override
    {
        record(mute ? QStringLiteral("mute") : QStringLiteral("unmute"), chatId);
    }
    void requestGroupCallMembers(qint64 chatId) override { record(QStringLiteral("requestGroupCallMembers"), chatId); }
    // The exception among the requests: the delegate is invoked before this returns, with a value
    // made from empty braces, and no list gets an entry.
    void requestCallRecord(QString, CallRecordDelegate delegate) override { delegate({}); }
    void requestCallList(QString filter, int count, std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel,
                         std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> listener) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lists.push_back({filter, count, std::move(viewModel), std::move(listener)});
    }
    void requestCallData(qint64 recordId, std::shared_ptr<CoreApi::GetCallRecordListener> listener) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        data.push_back({recordId, std::move(listener)});
    }
    void requestDeleteCallRecord(qint64 recordId) override { record(QStringLiteral("deleteRecord"), recordId); }
    // Kept apart from `calls`, since it names a view model and not an id. The model's ids stay as
    // they are.
    void requestDeleteCallHistory(std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        historyDeletions.push_back(std::move(viewModel));
    }

    // (operation, id), in call order.
    QList<QPair<QString, qint64>> calls;
    std::vector<ListRequest> lists;
    std::vector<std::pair<qint64, std::shared_ptr<CoreApi::GetCallRecordListener>>> data;
    std::vector<std::shared_ptr<CoreApi::RecordListDataViewModel>> historyDeletions;

private:
    void record(const QString& operation, qint64 id)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls.append({operation, id});
    }

    // Not recursive: a method that holds it must not call record().
    std::mutex mutex_;
};
