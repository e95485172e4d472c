#pragma once

#include "int64.h"
#include "models/attachmentmessageentry.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSharedPointer>

// The media the multimedia viewer steps through: the image messages of one
// chat, or one file shown on its own. Rows are the message repository's own
// entries, or placeholders for messages it has not cached yet, which become
// the repository's entries when their messages arrive. Every replacement of
// the whole list is a model reset. GUI thread only.
class FileListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(Int64 chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)

public:
    // Only Image lists anything.
    enum Filter { Invalid = 0, Image = 1, File = 2, Voice = 3, Video = 4, FilterCount = 5 };
    Q_ENUM(Filter)
    enum class Role : int {
        Invalid = Qt::UserRole + 1,
        MessageId,
        SenderId,
        DateTime,
        AttachmentName,
        AttachmentUrl,
        RoleCount
    };
    Q_ENUM(Role)

    // The core's message type of images.
    static constexpr int kCoreImageMessageType = 4;

    explicit FileListModel(QObject* parent = nullptr);
    ~FileListModel() override;

    int count() const { return entries_.size(); }
    int filter() const { return filter_; }
    Int64 chatId() const { return chatId_; }

    void setChatId(qint64 chatId);
    // Values outside the enumeration are stored as Invalid.
    void setFilter(int filter);

    // Null for a row outside the list. A row not loaded yet asks for its
    // message first; the entry returned may still be the placeholder.
    QSharedPointer<AttachmentMessageEntry> entryAt(int row);
    // -1 when no row holds the message.
    int indexOfMessage(qint64 messageId) const;
    void loadMessage(qint64 messageId);
    // One file: by its bare name in the chat's directory, or, without a name,
    // the cached attachment of the message. Sets the chat id without
    // announcing it (nothing is reloaded).
    void setMultimedia(qint64 chatId, qint64 messageId, const QString& fileName);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();
    void chatIdChanged();
    void filterChanged();

private slots:
    void onChatIdChanged();
    void onFilterChanged();
    void onMessageChanged(qlonglong messageId);
    void onMessageAdded(qlonglong chatId, qlonglong messageId);
    void onMessageDeleted(QSharedPointer<AttachmentMessageEntry> message);

private:
    void makeConnections();
    void reload(const char* operation);
    void setEntries(const QList<QSharedPointer<AttachmentMessageEntry>>& entries);
    void applyImageIds(qint64 chatId, const QList<qint64>& ids);
    void removeRow(int row);

    qint64 chatId_ = 0;
    int filter_ = Image;
    QList<QSharedPointer<AttachmentMessageEntry>> entries_;
};
