/*
 * Serves the fixed limits of chats and messages, switches the message paging mode, and forwards or
 * edits messages through the user messages model. Forwarding is decided here before the model is
 * asked: the message must be held with usable content, and the target chat must be held and open
 * to the account. Forwarding many messages repeats that decision for each pair, while an edit goes
 * straight to the model and a failure is only logged.
 */
#include "core/controllers/uifacing/chatscontroller.h"

#include "core/models/chatinfointerface.h"
#include "core/models/chatsmodel.h"
#include "core/models/contactsmodelinterface.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcChatsController)

namespace CoreApi {

namespace {

constexpr short kChatsForwardRemoveMessagesMax = 100;
constexpr short kChatsForwardAttachCountMax = 50;
// 209715200 bytes. The product is computed as int before it is widened, so a limit of 2 GiB or
// more needs a 64-bit first factor.
constexpr qint64 kChatsForwardAttachSizeMax = 200 * 1024 * 1024;
constexpr int kChatsForwardDefaultLimit = 100;
constexpr int kChatsForwardGroupLimit = 100;
constexpr int kChatsForwardChannelLimit = 500;
constexpr int kChatsForwardOtherLimit = 1;

// Content states under which a message can be sent on from this device:
// available, absent (no file content), canceled and available for upload.
bool chatsForwardContentAtHand(int contentState)
{
    return contentState == 3 || contentState == 4 || contentState == 5 || contentState == 7;
}

}  // namespace

// --- limits -------------------------------------------------------------------

short ChatsController::getRemoveChatMessagesMax()
{
    return kChatsForwardRemoveMessagesMax;
}

short ChatsController::getSendChatAttachCountMax()
{
    return kChatsForwardAttachCountMax;
}

qint64 ChatsController::getSendChatAttachSizeMax()
{
    return kChatsForwardAttachSizeMax;
}

qint64 ChatsController::getChatSmallAvatarSizeMax()
{
    return ChatsModel::kSmallAvatarMaxSize;
}

qint64 ChatsController::getChatBigAvatarSizeMax()
{
    return ChatsModel::kBigAvatarMaxSize;
}

int ChatsController::getChatDefaultLimit()
{
    return kChatsForwardDefaultLimit;
}

int ChatsController::getChatLimitForType(ChatType type)
{
    // Channels get 500, groups 100, and both one-to-one types fall out of the switch to 1, as
    // would a value outside the enum. With no default label, compilers can warn when a new type is
    // not handled.
    switch (type) {
    case GroupChat:
        return kChatsForwardGroupLimit;
    case Channel:
        return kChatsForwardChannelLimit;
    case SingleChat:
    case Private:
        break;
    }
    return kChatsForwardOtherLimit;
}

qlonglong ChatsController::getRetryGetMessagesTimerValue()
{
    return userMessagesModel->getRetryGetMessagesTimerValue();
}

// --- paging mode ----------------------------------------------------------------

void ChatsController::forceCacheMessagesMode()
{
    // This and forceOnlineMessagesMode set one switch in the model, so the last call wins.
    userMessagesModel->setCacheMessagesMode(true);
}

void ChatsController::forceOnlineMessagesMode()
{
    userMessagesModel->setCacheMessagesMode(false);
}

// --- forwarding and editing -----------------------------------------------------

MessageForwardResult ChatsController::forwardMessage(qlonglong messageId, qlonglong toChatId)
{
    // The order of the checks decides which result is seen: a message that is not held is reported
    // before missing content, and both before a problem with the chat.
    int contentState = 0;
    if (userMessagesModel->getMessageContentState(messageId, contentState) != UserMessagesModelInterface::Success)
        return MessageForwardResult::MessageNotHeld;
    // An image with stored resizes goes on from them, whatever its own content's state.
    QList<MessageImageResize> resizes;
    userMessagesModel->getImageMessageResizes(messageId, resizes);
    // With state 6, an image that has one stored resize passes, while a message with none ends as
    // ContentNotLoaded.
    if (resizes.isEmpty() && !chatsForwardContentAtHand(contentState))
        return MessageForwardResult::ContentNotLoaded;
    if (!chatsModel->containsChat(toChatId))
        return MessageForwardResult::ChatNotHeld;
    // Starts as excluded and is set back to it after a failed lookup, so an unknown role is never
    // taken for membership.
    int role = ChatMemberExcluded;
    if (chatsModel->getChatMemberRoleInChat(toChatId, contactsModel->getMyContactId(), role) != 0)
        role = ChatMemberExcluded;
    ChatInfoInterface* info = chatInfo();
    // One-to-one chats pass whatever the role lookup said. Without chat information the chat is
    // not known to be one, and the role alone decides.
    const bool oneToOne = info && (info->isChatSingle(toChatId) || info->isChatPrivate(toChatId));
    if (!oneToOne && role == ChatMemberExcluded)
        return MessageForwardResult::ChatNotHeld;
    // A refusal by the model itself is also reported as MessageNotHeld, so that result does not
    // prove the message is absent.
    if (userMessagesModel->forwardMessage(messageId, toChatId) != 0)
        return MessageForwardResult::MessageNotHeld;
    return MessageForwardResult::Forwarded;
}

QList<MessageForwardResult> ChatsController::forwardMessages(QList<qint64> messageIds, QList<qint64> toChatIds)
{
    // Results are grouped by chat: messages 1 and 2 to chats 10 and 20 give 1 to 10, 2 to 10, 1 to
    // 20, 2 to 20. The result for message m and chat c, counted from zero, is at c *
    // messageIds.size() + m. A failed pair does not stop the rest, and an empty list on either
    // side gives an empty result.
    QList<MessageForwardResult> results;
    results.reserve(messageIds.size() * toChatIds.size());
    for (qint64 toChatId : qAsConst(toChatIds)) {
        for (qint64 messageId : qAsConst(messageIds))
            results.append(forwardMessage(messageId, toChatId));
    }
    return results;
}

void ChatsController::editMessage(qlonglong messageId, QString messageText)
{
    // The empty array means that the edit passes no text entities to the model.
    editMessageV2(messageId, messageText, QByteArray());
}

void ChatsController::editMessageV2(qlonglong messageId, QString messageText, QByteArray textEntities)
{
    // The edited message reaches the desktop through the model's edit notification.
    const int result = userMessagesModel->editMessage(messageId, messageText, textEntities);
    if (result != 0)
        qCWarning(lcChatsController).noquote()
            << objectName() << "editMessage failed, messageId=" << messageId << ", result=" << result;
}

}  // namespace CoreApi
