#include "core/models/usermessagesmodel.h"

// Notifications of the message API whose handling the model does not take
// part in yet: they are received and dropped, so that nothing half-applied
// reaches the storage.

void UserMessagesModel::onChatMessageEdited(std::shared_ptr<CoreApi::ApiV2::DownloadedMessage>) {}

void UserMessagesModel::releaseChatPendingMessages(qint64, bool) {}
