#pragma once

#include "providers/chatmetainformation.h"
#include "repositories/chatmetainfodto.h"
#include "repositories/iloadable.h"

#include <QHash>
#include <QList>
#include <QObject>

// Fetches the whole chat list once, through the chat repository, for the
// chat list model. It keeps nothing of what it delivers. GUI thread.
class ChatListMetaInfoProvider : public QObject, public ILoadable
{
    Q_OBJECT

public:
    explicit ChatListMetaInfoProvider(QObject* parent = nullptr);
    ~ChatListMetaInfoProvider() override;

    // Asks the chat repository, which acts only while this is NotLoaded.
    void load();
    // The repository's answer; taken only while Loading.
    void onMetaInfoLoaded(const QList<ChatMetaInfoDTO>& list);

signals:
    // Right before loaded: the names the chats' rows show, by chat id (those
    // that could be read).
    void namesLoaded(QHash<qint64, QString> names);
    void loaded(QList<ChatMetaInformation> list);
};
