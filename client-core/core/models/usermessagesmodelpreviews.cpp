#include "core/models/usermessagesmodel.h"

#include "core/models/signedpreviewdata.h"

#include <QUrl>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace {

const char kUserMessagesPreviewsPemHeader[] = "-----BEGIN CERTIFICATE-----";
const char kUserMessagesPreviewsProfileUpdated[] = "com.zorvek.service.profileupdated.v2";

struct UserMessagesPreviewsDigestFree
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

// The content certificate comes only from the front server's answer on the
// pinned channel, so a newer one simply replaces the older.
void UserMessagesModel::onContentCertReceived(QByteArray cert)
{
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
    if (signedBytes.isEmpty() || signature.isEmpty() || !contentCertificate)
        return false;
    const std::unique_ptr<EVP_MD_CTX, UserMessagesPreviewsDigestFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        qCCritical(lcUserMessagesModel).noquote() << objectName() << "Message digest context init failed!";
        ERR_clear_error();
        return false;
    }
    if (EVP_DigestUpdate(context.get(), signedBytes.constData(), static_cast<size_t>(signedBytes.size())) != 1) {
        qCCritical(lcUserMessagesModel).noquote() << objectName() << "Message digest update failed!";
        ERR_clear_error();
        return false;
    }
    // The key type is the certificate's own; the signature is in the form
    // the verification of that key type expects (PKCS #1 for RSA, DER for EC).
    EVP_PKEY* key = X509_get0_pubkey(contentCertificate.get());
    const int verified =
        key ? EVP_VerifyFinal(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                              static_cast<unsigned int>(signature.size()), key)
            : -1;
    if (verified != 1) {
        qCDebug(lcUserMessagesModel).noquote() << objectName() << "Signature verification failed!";
        // A refused signature leaves its reasons queued; they are no one else's.
        ERR_clear_error();
        return false;
    }
    return true;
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
    read.preview.valid = verifyPreviewSignature(read.signedBytes, read.signature);
    if (!read.preview.valid) {
        qCWarning(lcUserMessagesModel).noquote() << objectName() << "processPreview"
                                                 << "Preview verification failed for message" << message->id;
    }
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
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return {};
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
