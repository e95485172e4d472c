/*
 * Turns pending uploads into encrypted blocks, either on the crypto thread through queued slots or
 * directly on the caller's thread through splitIntoBlocks. Both ways share split, which drives a
 * FileSplitter through the headers and the file body and then records the outcome in the upload.
 * Re-encryption takes a shorter path that writes a new public header and rewrites the header hash
 * without calling splitFile. The upload object is shared with the receiver of the result signal,
 * so the changes made here are visible there.
 */
#include "core/api/messages/crypto/messageencryptortask.h"

#include "core/api/messages/crypto/filesplitter.h"
#include "core/api/messages/crypto/headerprocessor.h"
#include "core/api/messages/crypto/messageencryptor.h"
#include "core/api/messages/records/messagetypeidentifiers.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/utils/coreconstants.h"
#include "core/utils/threadsanitizer.h"

#include <QLoggingCategory>
#include <QThread>

Q_LOGGING_CATEGORY(lcEncryptorTask, CoreApi::LogCategory::kMesgsAp)

namespace CoreApi {
namespace ApiV2 {

using Result = MessageSendReceiverApiInterface::Result;

MessageEncryptorTask::MessageEncryptorTask(const std::shared_ptr<QThread>& thread,
                                           const std::shared_ptr<CryptoContainer>& container, QObject* parent)
    : QObject(parent)
    , container_(container)
{
    qRegisterMetaType<Result>("MessageSendReceiverApiInterface::Result");
    qRegisterMetaType<std::shared_ptr<PendingUpload>>("std::shared_ptr<PendingUpload>");
    qCDebug(lcEncryptorTask) << "MessageEncryptorTask" << static_cast<const void*>(this);
    if (thread)
        moveToThread(thread.get());
}

MessageEncryptorTask::~MessageEncryptorTask()
{
    // Released by whoever handed the task over for deferred deletion.
    tsanAcquire(this);
    qCDebug(lcEncryptorTask) << "~MessageEncryptorTask";
}

void MessageEncryptorTask::splitFileIntoBlocks(std::shared_ptr<PendingUpload> uploadPtr)
{
    const std::shared_ptr<CryptoContainer> container = container_.lock();
    if (!container) {
        qCCritical(lcEncryptorTask) << objectName() << "EncryptorTask Container was destroyed";
        return;
    }
    // The atomic flag is passed by reference, so setStopped on another thread reaches a split that
    // is already running. The flag starts as true and has to be cleared before file work can be
    // expected to run.
    emit callbackSplitResult(split(container, uploadPtr, stopped_, objectName()), uploadPtr);
}

Result MessageEncryptorTask::splitIntoBlocks(const std::shared_ptr<CryptoContainer>& container,
                                             const std::shared_ptr<PendingUpload>& uploadPtr)
{
    // A flag of its own that nobody else can set: the direct call cannot be stopped and does not
    // depend on any task's stopped_.
    const std::atomic_bool running{false};
    return split(container, uploadPtr, running, QStringLiteral("MessageEncryptor"));
}

// The steps run in a fixed order and the first failure ends the work. A failed public header gives
// EncryptionError; a failed encrypted header or file body gives FileIoError.
Result MessageEncryptorTask::split(const std::shared_ptr<CryptoContainer>& container,
                                   const std::shared_ptr<PendingUpload>& uploadPtr, const std::atomic_bool& stopped,
                                   const QString& name)
{
    FileSplitter splitter(container, uploadPtr, false);
    splitter.setObjectName(name + QStringLiteral("FileSplitter"));
    if (!splitter.writePublicHeader())
        return Result::EncryptionError;
    if (!splitter.makeEncryptedHeader())
        return Result::FileIoError;
    // For a type that is not a file message the && skips splitFile, and the two headers alone make
    // the split a success.
    if (isFileMessageType(uploadPtr->meta.mimeType) && !splitter.splitFile(stopped)) {
        qCWarning(lcEncryptorTask) << name << "ERROR: failed make blocks from file!";
        return Result::FileIoError;
    }
    // State 2 is kept and any other value becomes 1, so 0 turns into 1. This comes after the last
    // step that can fail, so an early return does not reach these assignments.
    if (uploadPtr->uploadState != 2)
        uploadPtr->uploadState = 1;
    uploadPtr->contentId = splitter.tagCheckValue();
    uploadPtr->fileSize = splitter.bytesEncrypted();
    uploadPtr->blocksCount = splitter.blocksCount();
    uploadPtr->contentHash = splitter.contentHash();
    return Result::Success;
}

void MessageEncryptorTask::reencryptFileBlocks(std::shared_ptr<PendingUpload> uploadPtr)
{
    const std::shared_ptr<CryptoContainer> container = container_.lock();
    if (!container) {
        qCCritical(lcEncryptorTask) << objectName() << "EncryptorTask Container was destroyed";
        return;
    }
    Result result = Result::Success;
    {
        // The inner block destroys the splitter before the signal goes out, so the receiver does
        // not run while it still exists.
        FileSplitter splitter(container, uploadPtr, true);
        if (!splitter.writePublicHeader()) {
            result = Result::EncryptionError;
        } else if (splitter.rewriteHeaderHash()) {
            // The same state rule as in split, but this method does not assign the content id,
            // size, block count or hash.
            if (uploadPtr->uploadState != 2)
                uploadPtr->uploadState = 1;
        } else {
            result = Result::FileIoError;
        }
    }
    emit reencryptFinished(result, uploadPtr);
}

bool MessageEncryptorTask::prepareNewPublicHeader(std::shared_ptr<PendingUpload> uploadPtr)
{
    MessageEncryptor encryptor;
    // Replaces the random key and aad the constructor made, so the header is built for the
    // upload's own key. A cached key that is not 32 bytes or an aad that is not 16 is refused, and
    // the method ends with false.
    if (!encryptor.setEncryptionParams(uploadPtr->certificatesInfo.key, uploadPtr->certificatesInfo.aad)) {
        qCCritical(lcEncryptorTask) << "ERROR: Unable to set encryption params to prepare new public header";
        return false;
    }
    encryptor.beginBlock();
    if (!HeaderProcessor::createPublicHeader(encryptor, *uploadPtr)) {
        qCCritical(lcEncryptorTask) << "ERROR: create public header failed";
        return false;
    }
    return true;
}

}  // namespace ApiV2
}  // namespace CoreApi
