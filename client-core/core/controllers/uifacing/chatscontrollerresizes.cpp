/*
 * Asks the messages model which resized copies an image needs before it is sent, once the chats
 * model has confirmed the chat. The image is described by its name, format, alpha flag, width,
 * height and size.
 */
#include "core/controllers/uifacing/chatscontroller.h"

#include "core/models/chatsmodelinterface.h"
#include "core/models/neededimageresizesparams.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcChatsController)

namespace CoreApi {

QList<ResizeInfoForSend> ChatsController::getNeededImageResizes(qlonglong chatId, QString fileName,
                                                                SendImageFormat format, bool hasAlpha, int width,
                                                                int height, qlonglong size, signed char)
{
    QList<ResizeInfoForSend> resizes;
    if (!chatsModel->containsChat(chatId)) {
        qCWarning(lcChatsController).noquote() << objectName() << "getNeededImageResizes unexist chat, chatId="
                                               << chatId;
        return resizes;
    }
    NeededImageResizesParams image;
    image.fileName = fileName;
    image.format = format;
    image.hasAlpha = hasAlpha;
    image.width = width;
    image.height = height;
    image.size = size;
    // The model fills the list it is given. An empty one looks the same to the caller as the
    // answer for an unknown chat.
    userMessagesModel->getNeededImageResizes(chatId, image, resizes);
    return resizes;
}

}  // namespace CoreApi
