#pragma once

#include "core/utils/singleshottimer.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// Debounces the chat list's search text and asks the chat repository for the
// chats that match it; only the answer for the current text is passed on.
// GUI thread.
class FilteredChatListProvider : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSearchDelayMs = 1250;

    explicit FilteredChatListProvider(QObject* parent = nullptr);
    FilteredChatListProvider(const SingleShotTimer::Factory& timerFactory, QObject* parent);
    ~FilteredChatListProvider() override;

    QString filterString() const { return filterString_; }
    // A running timer is not restarted: the search runs at most 1250 ms after
    // the first change, with the text current then.
    void setFilterString(const QString& text);
    bool hasFilter() const { return !filterString_.isEmpty(); }

    // The repository's answer for the text it searched.
    void onFilterResult(const QString& filter, const QList<qint64>& ids);

signals:
    // The repository is asked for the chats matching the text.
    void requested(const QString& text);
    void loaded(QList<qint64> accepted);

public slots:
    void onSearchTimeout();

private:
    QString filterString_;
    std::unique_ptr<SingleShotTimer> searchTimer_;
};
