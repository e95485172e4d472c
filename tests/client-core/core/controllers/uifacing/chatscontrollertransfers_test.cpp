#include "chatscontrollerfixture.h"

using namespace CoreApi;

class ChatsControllerTransfersTest : public ChatsControllerFixture
{
protected:
    ChatsControllerTransfersTest()
    {
        controller_ = makeController();
        controller_->initialize();
    }

    std::shared_ptr<ChatsController> controller_;
};

// Each operation hands the message to the messages model; a content download
// asks for the content itself (resize -1), and stopping a resize download
// stops whatever download of the message runs.
TEST_F(ChatsControllerTransfersTest, EachOperationHandsTheMessageToTheMessagesModel)
{
    controller_->startContentUploading(501);
    controller_->stopContentUploading(502);
    controller_->startContentDownloading(503);
    controller_->stopContentDownloading(504);
    controller_->stopResizeDownloading(505);

    EXPECT_EQ(messages_->calls, (QList<QPair<QByteArray, qint64>>{{"startContentUploading", 501},
                                                                   {"stopContentUploading", 502},
                                                                   {"startContentDownloading", 503},
                                                                   {"stopContentDownloading", 504},
                                                                   {"stopContentDownloading", 505}}));
    EXPECT_EQ(messages_->downloadResizeNumbers, QList<qint8>{-1});
}
