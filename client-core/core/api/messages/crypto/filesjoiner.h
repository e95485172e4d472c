#pragma once

#include "core/api/messages/crypto/headerprocessor.h"
#include "core/api/messages/crypto/messagedecryptor.h"
#include "core/api/messages/crypto/parseresult.h"
#include "core/api/messages/records/filefordeviceexinternal2.h"
#include "core/api/messages/records/messagedownloadattributes.h"
#include "core/cryptocontainer/filegeneratedinterface.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

namespace CoreApi {

class CryptoContainer;
class LocalCachedCertificatesStorageInterface;

namespace ApiV2 {

// Reads one downloaded message: verifies and decrypts its headers and, for a
// file transfer, decrypts the content blocks into a new file in the
// container. Lives for one task invocation on the crypto thread.
class FilesJoiner : public QObject
{
public:
    static constexpr int kChunkSize = 131072;

    FilesJoiner(std::shared_ptr<CryptoContainer> container, std::shared_ptr<FileForDeviceExInternal2> download,
                OwnEcKeys ownECKeys, QString spareDirectory, QString blocksBaseDirectory,
                QString containerBaseDirectory, std::shared_ptr<LocalCachedCertificatesStorageInterface> cache,
                QObject* parent = nullptr);

    ParseResult parseHeaders();
    ParseResult parseBody(const std::atomic_bool& stopFlag);

    const QString& resultPath() const { return resultPath_; }
    const MessageDownloadAttributes& attributes() const { return attributes_; }
    const QByteArray& errorDetails() const { return errorDetails_; }

    // A name from the sender as a single safe component: its last path
    // component when that is usable, otherwise empty.
    static QString safeFileName(const QString& name);

private:
    std::unique_ptr<FileGeneratedInterface> createTargetFile(QString& targetPath);
    ParseResult parseEncryptedFile(const std::atomic_bool& stopFlag);
    QString blockDirectory() const;

    QString resultPath_;
    MessageDecryptor decryptor_;
    MessageDownloadAttributes attributes_;
    QString spareDirectory_;
    QString blocksBaseDirectory_;
    QString containerBaseDirectory_;
    std::shared_ptr<FileForDeviceExInternal2> download_;
    OwnEcKeys ownECKeys_;
    std::shared_ptr<CryptoContainer> container_;
    std::shared_ptr<LocalCachedCertificatesStorageInterface> cache_;
    QByteArray errorDetails_;
};

}  // namespace ApiV2
}  // namespace CoreApi
