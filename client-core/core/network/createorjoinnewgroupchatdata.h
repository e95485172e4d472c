#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QMetaType>
#include <QPair>

// A group chat to create, or to join through its parent link.
struct CreateOrJoinNewGroupChatData
{
    QByteArray groupChatName;
    QByteArray groupChatBigAvatar;
    QByteArray groupChatSmallAvatar;
    QList<QPair<QByteArray, QByteArray>> groupChatMembersHashAndDescription;
    qint64 chatPropertiesBits = 0;
    QByteArray creatorDescription;
    QByteArray parentUrl;
    QByteArray referrer;
    bool temporary = false;
};

// The request's field order, which is not the record's.
QDataStream& operator<<(QDataStream& stream, const CreateOrJoinNewGroupChatData& data);

Q_DECLARE_METATYPE(CreateOrJoinNewGroupChatData)
