#pragma once

#include "core/api/messages/messagesendreceiverapiinterface.h"
#include "core/api/messages/records/pendingupload.h"

#include <QObject>

#include <atomic>
#include <memory>

class QThread;

namespace CoreApi {

class CryptoContainer;

namespace ApiV2 {

// Encrypts pending uploads into their block directories, one at a time, on
// the crypto service thread; each invocation reports one signal (none when
// the container has gone).
class MessageEncryptorTask : public QObject
{
    Q_OBJECT

public:
    MessageEncryptorTask(const std::shared_ptr<QThread>& thread, const std::shared_ptr<CryptoContainer>& container,
                         QObject* parent = nullptr);
    ~MessageEncryptorTask() override;

    // Set from the message API's thread; honoured at the next chunk.
    void setStopped(bool stopped) { stopped_.store(stopped, std::memory_order_relaxed); }

    // A new public header for the upload's cached key and aad, in memory only.
    static bool prepareNewPublicHeader(std::shared_ptr<PendingUpload> uploadPtr);
    // The blocks of an upload without a source file (a text), made on the
    // calling thread.
    static MessageSendReceiverApiInterface::Result splitIntoBlocks(const std::shared_ptr<CryptoContainer>& container,
                                                                   const std::shared_ptr<PendingUpload>& uploadPtr);

public slots:
    void splitFileIntoBlocks(std::shared_ptr<CoreApi::ApiV2::PendingUpload> uploadPtr);
    void reencryptFileBlocks(std::shared_ptr<CoreApi::ApiV2::PendingUpload> uploadPtr);

signals:
    void callbackSplitResult(CoreApi::ApiV2::MessageSendReceiverApiInterface::Result result,
                             std::shared_ptr<CoreApi::ApiV2::PendingUpload> uploadPtr);
    void reencryptFinished(CoreApi::ApiV2::MessageSendReceiverApiInterface::Result result,
                           std::shared_ptr<CoreApi::ApiV2::PendingUpload> uploadPtr);

private:
    using Result = MessageSendReceiverApiInterface::Result;
    static Result split(const std::shared_ptr<CryptoContainer>& container,
                        const std::shared_ptr<PendingUpload>& uploadPtr, const std::atomic_bool& stopped,
                        const QString& name);

    std::weak_ptr<CryptoContainer> container_;
    std::atomic_bool stopped_{true};
};

}  // namespace ApiV2
}  // namespace CoreApi
