#pragma once

#include "int64.h"
#include "models/namenarrowing.h"
#include "models/refilteringproxymodel.h"

#include "core/utils/singleshottimer.h"

#include <QHash>
#include <QPointer>
#include <QSet>

class ChatListModel;
class FilteredChatListProvider;

// The chat list while the user searches it: the chat list's order, only the
// chats that match. Until the core's answer for the text is there, and when
// it is empty, the chat names are matched here. The placeholder row always
// passes. GUI thread.
class FilteredChatListModel : public RefilteringProxyModel
{
    Q_OBJECT
    Q_PROPERTY(QString filterString READ filterString WRITE setFilterString NOTIFY filterStringChanged)

public:
    explicit FilteredChatListModel(QObject* parent = nullptr);
    FilteredChatListModel(const SingleShotTimer::Factory& timerFactory, QObject* parent);
    ~FilteredChatListModel() override;

    // Takes a ChatListModel or null; any other model is refused.
    void setSourceModel(QAbstractItemModel* model) override;

    QString filterString() const;

    Q_INVOKABLE Int64 getFirstChat() const;
    Q_INVOKABLE Int64 getNextChat(Int64 chatId) const;
    Q_INVOKABLE Int64 getPreviousChat(Int64 chatId) const;
    // The chat's row among those shown; -1 when it is not shown.
    Q_INVOKABLE int rowOfChat(Int64 chatId) const;

public slots:
    void setFilterString(QString filterString);
    void setVisibleChats(QList<qint64> accepted);

signals:
    void filterStringChanged(QString filterString);

protected:
    bool acceptsRow(int sourceRow) const override;

private:
    qint64 chatIdOfRow(int row) const;
    void refilter();
    // The chats of these source rows came or may have a new name.
    void markFiled(int first, int last);
    void forgetNames();
    // The rows are tested again after the renames of this turn, if one of
    // these renamed source rows is now shown or hidden wrongly.
    void refilterRenamed(int first, int last);
    void showAnswer(const QList<qint64>& accepted, quint64 askedRevision);

    QSet<qint64> visibleChats_;
    // Only the chats matched by name for a shorter text, and those filed or
    // renamed since, are tested again.
    NameNarrowing narrowing_;
    // Each chat's last filing or rename while searching, by revision.
    QHash<qint64, quint64> filed_;
    quint64 revision_ = 0;
    // The revision when the core was asked for the answer shown: chats filed
    // later are matched by their names.
    quint64 answeredRevision_ = 0;
    // The revision at each request still out, by its text.
    QHash<QString, quint64> askedRevisions_;
    bool refilterQueued_ = false;
    QList<QMetaObject::Connection> sourceConnections_;
    QPointer<ChatListModel> sourceChatModel_;
    FilteredChatListProvider* const provider_;
};
