#pragma once

#include "int64.h"

#include "core/utils/singleshottimer.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QString>

#include <memory>

class ChatMessageListSearchModel;

// The message search of a chat: shortly after the text changes, or at once
// on Enter, the repository looks for the messages with the text; the answer
// is shown only while its chat and text are still the current ones. GUI
// thread.
class MessagesSearchPresenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Int64 chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QAbstractItemModel* searchResultModel READ searchResultModel CONSTANT)
    Q_PROPERTY(QString headerText READ headerText NOTIFY headerTextChanged)

public:
    static constexpr int kSearchDelayMs = 1250;
    static constexpr int kMaxResults = 100;

    explicit MessagesSearchPresenter(QObject* parent = nullptr);
    MessagesSearchPresenter(const SingleShotTimer::Factory& timerFactory, QObject* parent);
    ~MessagesSearchPresenter() override;

    Int64 chatId() const { return chatId_; }
    void setChatId(Int64 chatId);
    QString searchText() const { return searchText_; }
    QAbstractItemModel* searchResultModel() const;
    QString headerText() const { return headerText_; }

    // Enter: a scheduled request goes out now.
    Q_INVOKABLE void forceSearch();

signals:
    void searchStarted();
    void searchClosed();
    void searchTextChanged();
    void headerTextChanged();
    void chatIdChanged();

public slots:
    void startSearch(Int64 chatId);
    void closeSearch();
    void setSearchText(QString text);
    void onMessagesSearchResult(qlonglong chatId, qlonglong fromMsgId, qlonglong limit, QList<qint64> messagesIds);

private:
    void performDelayedDataRequest();
    void setHeaderText(const QString& text);
    void onCountChanged(int count);

    qint64 chatId_ = 0;
    QString searchText_;
    QString headerText_;
    ChatMessageListSearchModel* const model_;
    std::unique_ptr<SingleShotTimer> timer_;
};
