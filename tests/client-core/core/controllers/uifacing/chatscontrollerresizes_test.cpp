/*
 * Checks that getNeededImageResizes passes the image data for a held chat to the messages model
 * and returns the model's plan. For a chat that is not held it returns an empty list and logs a
 * warning. The constructor stores one plan in messages_ for the model to give back, and
 * neededImageResizesRequests shows what was asked. The last test makes the call by name through
 * Qt's meta-object system.
 */
#include "chatscontrollerfixture.h"

#include "support/logcapture.h"

using namespace CoreApi;

namespace {

constexpr qint64 kResizesChat = 40;
constexpr qint64 kResizesUnknownChat = 99;

}  // namespace

class ChatsControllerResizesTest : public ChatsControllerFixture
{
protected:
    ChatsControllerResizesTest()
    {
        chats_->add(kResizesChat, GroupChat, 4000);
        controller_ = makeController();
        controller_->setObjectName(QStringLiteral("chats"));
        controller_->initialize();
        ResizeInfoForSend planned;
        planned.width = 144;
        planned.height = 108;
        planned.noAlpha = 1;
        planned.quality = 50;
        planned.path = QStringLiteral("/.chats/40/.resizes/photos.jpg");
        messages_->neededImageResizes = {planned};
    }

    std::shared_ptr<ChatsController> controller_;
};

TEST_F(ChatsControllerResizesTest, AHeldChatGetsTheModelsPlanForTheImage)
{
    // Width and height differ, so swapped arguments would show up in the request.
    const QList<ResizeInfoForSend> resizes = controller_->getNeededImageResizes(
        kResizesChat, QStringLiteral("photo.jpg"), SendImageFormat(1), true, 4000, 3000, 300000, 8);

    ASSERT_EQ(resizes.size(), 1);
    EXPECT_EQ(resizes.first().path, QStringLiteral("/.chats/40/.resizes/photos.jpg"));
    ASSERT_EQ(messages_->neededImageResizesRequests.size(), 1);
    const QPair<qint64, NeededImageResizesParams>& request = messages_->neededImageResizesRequests.first();
    EXPECT_EQ(request.first, kResizesChat);
    EXPECT_EQ(request.second.fileName, QStringLiteral("photo.jpg"));
    EXPECT_EQ(int(request.second.format), 1);
    EXPECT_TRUE(request.second.hasAlpha);
    EXPECT_EQ(request.second.width, 4000);
    EXPECT_EQ(request.second.height, 3000);
    EXPECT_EQ(request.second.size, 300000);
}

TEST_F(ChatsControllerResizesTest, AChatNotHeldGetsNoPlanAndAWarning)
{
    LogCapture warnings("c.chats.cn", QtWarningMsg);
    const QList<ResizeInfoForSend> resizes = controller_->getNeededImageResizes(
        kResizesUnknownChat, QStringLiteral("photo.jpg"), SendImageFormat(2), false, 100, 50, 1000, 8);

    EXPECT_TRUE(resizes.isEmpty());
    // The chat is checked first, so the model is not asked at all.
    EXPECT_TRUE(messages_->neededImageResizesRequests.isEmpty());
    ASSERT_EQ(warnings.lines().size(), 1);
    EXPECT_EQ(warnings.lines().first(), QStringLiteral("chats getNeededImageResizes unexist chat, chatId= 99"));
}

TEST_F(ChatsControllerResizesTest, TheSlotIsInvokedByName)
{
    QList<ResizeInfoForSend> resizes;
    // Qt looks the slot up by name and argument types at run time, so a changed parameter type
    // would still compile and then fail here. A direct connection is needed because a queued call
    // cannot hand back a return value.
    ASSERT_TRUE(QMetaObject::invokeMethod(
        controller_.get(), "getNeededImageResizes", Qt::DirectConnection,
        Q_RETURN_ARG(QList<CoreApi::ResizeInfoForSend>, resizes), Q_ARG(qlonglong, kResizesChat),
        Q_ARG(QString, QStringLiteral("a.png")), Q_ARG(::CoreApi::SendImageFormat, SendImageFormat(2)),
        Q_ARG(bool, false), Q_ARG(int, 10), Q_ARG(int, 10), Q_ARG(qlonglong, 10), Q_ARG(signed char, 8)));
    EXPECT_EQ(resizes.size(), 1);
}
