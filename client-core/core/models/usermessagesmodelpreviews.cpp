/*
 * Takes in link previews for messages, checks their signatures against the content certificate,
 * and hands look-up answers back to whoever asked. A preview goes from the service's answer
 * through parsing, signature check and storage before it is set on the message; one whose
 * signature fails is still stored, marked not valid, and its image address is then withheld. The
 * certificate has to arrive before a preview does for that preview to be verified, since nothing
 * here checks stored previews again. Look-up answers are matched to their requests by an opaque
 * number, and a request is taken out of its table before its listener runs.
 */
#include "core/models/usermessagesmodel.h"

#include "core/models/signedpreviewdata.h"

#include <QUrl>

namespace {

const char kUserMessagesPreviewsPemHeader[] = "-----BEGIN CERTIFICATE-----";
const char kUserMessagesPreviewsProfileUpdated[] = "com.zorvek.service.profileupdated.v2";

}  // namespace

// The content certificate comes only from the front server's answer on the
// pinned channel, so a newer one simply replaces the older.
void UserMessagesModel::onContentCertReceived(QByteArray cert)
{
    // Just the start of the bytes is looked at: a binary certificate or leading white space ends
    // here, and the certificate already held stays in use.
    if (!cert.startsWith(kUserMessagesPreviewsPemHeader)) {
        qCWarning(lcUserMessagesModel).noquote()
            << objectName() << "onContentCertReceived, not a PEM certificate, ignored; length:" << cert.size();
        return;
    }
    contentCertificate = CertificateUtils::x509FromPem(cert);
    if (!contentCertificate) {
        qCWarning(lcUserMessagesModel).noquote()
            << objectName() << "onContentCertReceived, the certificate could not be read; previews stay unverified";
    }
}

bool UserMessagesModel::verifyPreviewSignature(const QByteArray& signedBytes, const QByteArray& signature)
{
    using Check = CoreApi::PreviewSignatureCheck;
    switch (CoreApi::checkPreviewSignature(contentCertificate.get(), signedBytes, signature)) {
    case Check::Verified:
        return true;
    case Check::DigestInitFailed:
        qCCritical(lcUserMessagesModel).noquote() << objectName() << "Message digest context init failed!";
        return false;
    case Check::DigestUpdateFailed:
        qCCritical(lcUserMessagesModel).noquote() << objectName() << "Message digest update failed!";
        return false;
    case Check::Refused:
        break;
    }
    // The log line is kept for a real mismatch: with no certificate yet, or a preview without a
    // signature, a refusal is expected and returns false silently.
    if (!signedBytes.isEmpty() && !signature.isEmpty() && contentCertificate)
        qCDebug(lcUserMessagesModel).noquote() << objectName() << "Signature verification failed!";
    return false;
}

bool UserMessagesModel::processPreview(const MessagePtr& message, const QByteArray& previewData)
{
    if (!message)
        return false;
    CoreApi::SignedPreviewData read;
    if (!CoreApi::readSignedPreviewData(previewData, read)) {
        // Without a complete last field there is no telling what was signed.
        qCWarning(lcUserMessagesModel).noquote() << objectName() << "processPreview"
                                                 << "Preview verification failed for message" << message->id
                                                 << "(unreadable preview data, not stored)";
        return false;
    }
    // The flag is set before the preview is stored, so storage and the message in memory carry the
    // same verdict.
    read.preview.valid = verifyPreviewSignature(read.signedBytes, read.signature);
    if (!read.preview.valid) {
        qCWarning(lcUserMessagesModel).noquote() << objectName() << "processPreview"
                                                 << "Preview verification failed for message" << message->id;
    }
    // Storage comes first: when it fails, the message keeps the preview it had and
    // onPreviewForUrlResult announces no change. A true result means stored, not verified.
    if (!messagesStorage->addMessagePreview(message->id, read.preview))
        return false;
    message->preview = std::make_shared<CoreApi::MessagePreviewInfo>(read.preview);
    return true;
}

QString UserMessagesModel::previewImageAddress(const CoreApi::MessagePreviewInfo& preview)
{
    if (!preview.valid)
        return {};
    const QUrl url(preview.imageUrl, QUrl::StrictMode);
    // A relative path parses as a valid URL but has no host, and neither has a local file address
    // with three slashes; both give an empty string.
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return {};
    // The string is returned as it was received, not as QUrl would write it.
    return preview.imageUrl;
}

void UserMessagesModel::onPreviewForUrlResult(
    qulonglong opaqueData, CoreApi::ApiV2::MessageSendReceiverApiInterface::PreviewForUrlResult result,
    QByteArray previewData)
{
    if (result != CoreApi::ApiV2::MessageSendReceiverApiInterface::PreviewForUrlResult::Success)
        return;
    // The opaque value is the message's sender message id, its local id here.
    const MessagePtr message = findMessage(static_cast<qint64>(opaqueData));
    // An unverified preview that was stored is announced too, because processPreview reports
    // storage and not the signature.
    if (message && processPreview(message, previewData))
        emit callbackMessageChanged(message->chatId, message->id);
}

void UserMessagesModel::onIVResult(qulonglong opaqueData,
                                   CoreApi::ApiV2::MessageSendReceiverApiInterface::IVResult result,
                                   CoreApi::IVUrlInfo info)
{
    // Taken out first: each look-up is answered once, whatever the listeners do.
    const qint64 opaque = static_cast<qint64>(opaqueData);
    if (!pendingIVRequests.remove(opaque))
        return;
    if (result == CoreApi::ApiV2::MessageSendReceiverApiInterface::IVResult::Success)
        emit callbackIVResult(opaque, CoreApi::IVForMessageOk, info);
    else
        emit callbackIVResult(opaque, CoreApi::IVForMessageFailed, CoreApi::IVUrlInfo());
}

void UserMessagesModel::onMiniBubbleInfoResult(qulonglong opaqueData,
                                               CoreApi::ApiV2::MessageSendReceiverApiInterface::MiniBubbleResult result,
                                               QString joinUrl, QString title, QByteArray avavtar)
{
    const auto pending = pendingMiniBubbleRequests.find(static_cast<qint64>(opaqueData));
    if (pending == pendingMiniBubbleRequests.end())
        return;
    // The delegate is copied out and its entry erased before the call, because the delegate may
    // start another look-up, which would change the table and could invalidate the iterator.
    const MessageMiniBubbleInfoResultDelegate delegate = pending.value();
    pendingMiniBubbleRequests.erase(pending);
    if (result == CoreApi::ApiV2::MessageSendReceiverApiInterface::MiniBubbleResult::Success)
        delegate(CoreApi::MessageMiniBubbleInfoOk, joinUrl, title, avavtar);
    else
        delegate(CoreApi::MessageMiniBubbleInfoFailed, QString(), QString(), QByteArray());
}

// The account's other devices would hear of the change; the notice is
// prepared as every notice to a contact is, and not sent.
void UserMessagesModel::onMyProfileUpdated()
{
    const QByteArray ownHash = contactsModel->getMyHash();
    sendServiceMessageToContact(ownHash, ownHash.toHex(), QLatin1String(kUserMessagesPreviewsProfileUpdated));
}
