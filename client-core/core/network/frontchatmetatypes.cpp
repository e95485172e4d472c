/*
 * Makes the chat signals' argument types known to Qt's meta-type system. A queued connection
 * copies its arguments by type name, and Qt drops the call with a warning if a name is unknown, so
 * this has to run before the first such signal.
 */
#include "core/network/frontchatmetatypes.h"

#include "core/network/chatcommentsinfoparams.h"
#include "core/network/chatinfoparams.h"
#include "core/network/checkandgetchatinfoifchangedresultparams.h"
#include "core/network/createorjoinnewgroupchatdata.h"
#include "core/network/deletedmessage.h"
#include "core/network/getgroupchatresultparamsv4.h"
#include "core/network/nonsecretchatmessage.h"

#include <QByteArrayList>
#include <QDateTime>

void registerFrontChatMetaTypes()
{
    qRegisterMetaType<GetGroupChatResultParamsV4>("GetGroupChatResultParamsV4");
    qRegisterMetaType<ChatInfoParams>("ChatInfoParams");
    qRegisterMetaType<CheckAndGetChatInfoIfChangedResultParams>("CheckAndGetChatInfoIfChangedResultParams");
    qRegisterMetaType<ChatCommentsInfoParams>("ChatCommentsInfoParams");
    qRegisterMetaType<CreateOrJoinNewGroupChatData>("CreateOrJoinNewGroupChatData");
    qRegisterMetaType<QList<quint64>>("QList<quint64>");
    // QByteArrayList is another name for QList<QByteArray>; both spellings are registered because
    // signal signatures are matched by text.
    qRegisterMetaType<QByteArrayList>("QByteArrayList");
    qRegisterMetaType<QList<QByteArray>>("QList<QByteArray>");
    // The name has no space after the comma, as in Qt's normalized signatures.
    qRegisterMetaType<QList<QPair<QByteArray, QByteArray>>>("QList<QPair<QByteArray,QByteArray>>");
    qRegisterMetaType<QList<QPair<qint64, QByteArray>>>("QList<QPair<qint64,QByteArray>>");
    qRegisterMetaType<QList<DeletedMessage>>("QList<DeletedMessage>");
    qRegisterMetaType<NonSecretChatMessage>("NonSecretChatMessage");
}
