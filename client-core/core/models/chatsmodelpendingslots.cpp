/*
 * Gives empty bodies to slots for server answers and service-message notices, so that such a call
 * is accepted and leaves the model as it was: no chat, stored row or outgoing signal changes. The
 * parameters stay unnamed because no body reads them. Where a slot takes a std::function
 * continuation, the body returns without calling it, so nothing the sender hung on it runs from
 * here.
 */
#include "core/models/chatsmodel.h"

// Answers and notices that the model is connected to but does not apply yet:
// their work (membership and chat changes from service messages) is built on
// top of this model. Each is received and dropped.

void ChatsModel::onChatScreenshonTakenResult(qint64, CoreApi::ChatScreenshonTakenResult) {}
void ChatsModel::onCallbackCreated(qlonglong, QByteArray, QList<QPair<QByteArray, QByteArray>>, QString, QByteArray,
                                   QDateTime, qlonglong, QByteArray, QByteArray, std::function<void()>)
{
}
void ChatsModel::onCallbackCreatedV2(qlonglong, QByteArray, ChatInfoParams, std::function<void()>) {}
// The arguments arrive by value, so a body put here can keep or move the continuation past the end
// of the call without depending on the sender's copy. Its type must go on matching the declaration
// in the header.
void ChatsModel::onCallbackUserAdded(qlonglong, QByteArray, QByteArray, QString, QDateTime, std::function<void()>,
                                     bool)
{
}
void ChatsModel::onCallbackUserRemoved(qlonglong, QByteArray, QByteArray, QDateTime) {}
void ChatsModel::onCallbackLeaved(qlonglong, QByteArray, QDateTime) {}
void ChatsModel::onCallbackNameChanged(qlonglong, QByteArray, QString, QDateTime) {}
void ChatsModel::onCallbackAvatarChanged(qlonglong, QByteArray, QByteArray, QDateTime) {}
void ChatsModel::onCallbackSetRights(qlonglong, QByteArray, QByteArray, CoreApi::ChatMemberRole, QDateTime,
                                     std::function<void()>, QList<QPair<QByteArray, quint8>>)
{
}
void ChatsModel::onCallbackYouAdded(qlonglong, QByteArray, ChatInfoParams, std::function<void()>) {}
void ChatsModel::onCallbackExcluded(qlonglong, QByteArray, QDateTime) {}
void ChatsModel::onCallbackUserJoined(qlonglong, QByteArray, QDateTime) {}
void ChatsModel::onCallbackClosed(qlonglong, QByteArray, QDateTime) {}
void ChatsModel::onCallbackGroupChatMuteChanged(qlonglong, bool) {}
void ChatsModel::onMessageFromUnknownGroupChat(qlonglong) {}
void ChatsModel::onCallbackGroupChatDeletedByServiceMessage(qlonglong) {}
void ChatsModel::onCallbackClosedAndDeleted(qlonglong) {}
void ChatsModel::onCallbackSingleChatMessagesDeletedByServiceMessage(QByteArray) {}
void ChatsModel::onCallbackUserJoinedMessengerServiceMessageRecieved(QByteArray, std::function<void()>) {}
void ChatsModel::onCallbackNewDeviceAuthorized(QByteArray, std::function<void()>) {}
