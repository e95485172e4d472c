#pragma once

#include <QAbstractListModel>
#include <QList>

// The messages a chat search found, newest first: sender name and avatar,
// date, direction, delivery status and one-line text of each. GUI thread.
class ChatMessageListSearchModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        IdentificatorRole = 556,
        NameRole = 557,
        AvatarUrlRole = 558,
        DateRole = 559,
        DateTimeRole = 560,
        DirectionRole = 561,
        DeliveryStatusRole = 562,
        TextRole = 563,
    };
    Q_ENUM(Role)

    explicit ChatMessageListSearchModel(QObject* parent = nullptr);
    ~ChatMessageListSearchModel() override;

    qint64 chatId() const { return chatId_; }
    // The rows become the ids in reverse order (the repository's last id is
    // the first row).
    void setSearchResult(qint64 chatId, const QList<qint64>& ids);
    // No rows; countChanged is not emitted.
    void clear();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged(int count);

public slots:
    void onMessagesRemoved(qlonglong chatId, QList<qint64> messageIds);
    void onMessageChanged(qlonglong messageId);

private:
    QVariant senderData(qint64 messageId, qint64 senderId, int role) const;

    qint64 chatId_ = 0;
    QList<qint64> ids_;
};
