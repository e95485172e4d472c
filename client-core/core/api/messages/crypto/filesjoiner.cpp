/*
 * Turns the block directory of one downloaded message into attributes and, for a file transfer, a
 * decrypted file in the container. parseHeaders has to succeed first: it leaves the content key in
 * decryptor_ and the sender's file name and type in attributes_, and parseBody uses both.
 * parseBody then walks the numbered blocks, decrypts each one chunk by chunk into a new target
 * file and checks its tag at the end. A failure on the way drops the target; resultPath_ is set
 * only once the target has been closed without error.
 */
#include "core/api/messages/crypto/filesjoiner.h"

#include "core/api/messages/crypto/errordetails.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/storages/localcachedcertificatesstorageinterface.h"
#include "core/utils/coreconstants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFilesJoiner, CoreApi::LogCategory::kFilesAp)

namespace {

constexpr char kFilesJoinerResizesDirectory[] = "/.resizes";

}  // namespace

namespace CoreApi {
namespace ApiV2 {

FilesJoiner::FilesJoiner(std::shared_ptr<CryptoContainer> container, std::shared_ptr<FileForDeviceExInternal2> download,
                         OwnEcKeys ownECKeys, QString spareDirectory, QString blocksBaseDirectory,
                         QString containerBaseDirectory, std::shared_ptr<LocalCachedCertificatesStorageInterface> cache,
                         QObject* parent)
    : QObject(parent)
    , spareDirectory_(std::move(spareDirectory))
    , blocksBaseDirectory_(std::move(blocksBaseDirectory))
    , containerBaseDirectory_(std::move(containerBaseDirectory))
    , download_(std::move(download))
    , ownECKeys_(std::move(ownECKeys))
    , container_(std::move(container))
    , cache_(std::move(cache))
{
    registerParseResultMetaType();
}

// Headers and content share this directory, one file per number; message 42 under the base /b
// gives /b/42.
QString FilesJoiner::blockDirectory() const
{
    return blocksBaseDirectory_ + QLatin1Char('/') + QString::number(download_->messageId);
}

// HeaderProcessor reads files 0 and 1 of the block directory. The members passed by reference are
// the real output: attributes_, the keyed decryptor_ and, for a failure that has an explanation,
// errorDetails_.
ParseResult FilesJoiner::parseHeaders()
{
    return HeaderProcessor::parseEncryptedHeader(*download_, attributes_, decryptor_, ownECKeys_,
                                                 blocksBaseDirectory_, *cache_, errorDetails_);
}

// A message without a file answers ResultBodyNotExist and touches nothing. After a hash failure
// the method leaves before the clean-up: the bad block is already deleted and marked, and the
// other blocks stay on disk.
ParseResult FilesJoiner::parseBody(const std::atomic_bool& stopFlag)
{
    if (!download_->isFileTransfer)
        return ResultBodyNotExist;
    const ParseResult result = parseEncryptedFile(stopFlag);
    if (result == ResultHashFailed)
        return result;
    if (download_->blocksCount == download_->originalBlocksCount)
        QDir(blockDirectory()).removeRecursively();
    return result;
}

// Backslashes count as separators too, so C:\docs\a.txt becomes a.txt. A trailing slash, a lone .
// or .. and a last component with a control character, a colon or an invisible format character
// such as U+202E, which reverses the shown order of letters, give an empty string; the caller then
// picks a name of its own.
QString FilesJoiner::safeFileName(const QString& name)
{
    QString last = name;
    last.replace(QLatin1Char('\\'), QLatin1Char('/'));
    last = last.mid(last.lastIndexOf(QLatin1Char('/')) + 1);
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        return {};
    for (const QChar c : last) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char(':') || c.category() == QChar::Other_Format)
            return {};
    }
    return last;
}

// Builds containerBaseDirectory_/targetId, with the resizes' sub-directory when extraText2 asks
// for it, creates what is missing and opens a new file there. Returns null if a directory or the
// file cannot be made; targetPath is written only on success.
std::unique_ptr<FileGeneratedInterface> FilesJoiner::createTargetFile(QString& targetPath)
{
    QString directory = containerBaseDirectory_;
    if (!directory.endsWith(QLatin1Char('/')))
        directory += QLatin1Char('/');
    directory += QString::number(download_->targetId);
    const auto ensureDirectory = [this](const QString& path) {
        if (container_->pathExist(path) || container_->makePath(path))
            return true;
        qCCritical(lcFilesJoiner) << objectName() << "Failed to create directory:" << path;
        return false;
    };
    if (!ensureDirectory(directory))
        return nullptr;

    // The file stays inside the chat's directory: the one sub-directory there
    // is the resizes', and the name (perhaps the sender's) is one safe component.
    if (!download_->extraText2.isEmpty()) {
        if (download_->extraText2 != QLatin1String(kFilesJoinerResizesDirectory)) {
            qCWarning(lcFilesJoiner) << objectName() << "createTargetFile" << "unknown subdirectory ignored";
        } else {
            directory += download_->extraText2;
            if (!ensureDirectory(directory))
                return nullptr;
        }
    }
    // extraText1 takes precedence over the name from the encrypted header, which parseHeaders must
    // have filled in before.
    const QString wanted = download_->extraText1.isEmpty() ? QString::fromUtf8(attributes_.contentFileName)
                                                           : download_->extraText1;
    QString name = safeFileName(wanted);
    if (name.isEmpty()) {
        name = QStringLiteral("file_") + QString::number(download_->messageId);
        if (!wanted.isEmpty())
            qCWarning(lcFilesJoiner) << objectName() << "createTargetFile" << "unsafe file name replaced by" << name;
    }
    std::unique_ptr<FileGeneratedInterface> file = container_->openFile(directory + QLatin1Char('/') + name);
    if (!file)
        return nullptr;
    file->setFileType(QString::fromUtf8(attributes_.mimeType));
    // The name is the sender's: a file of the chat that has it already (one
    // sent from here, another member's) is neither replaced nor, on a
    // failure, removed.
    if (file->openWithUniqueName() != FileOpStatus::Ok)
        return nullptr;
    // The unique name may differ from the one asked for, so the path is read back; clean-up and
    // resultPath_ depend on the real one.
    targetPath = file->filePath();
    return file;
}

// Plaintext is written as it is decrypted, before the block's tag has been seen, so each failing
// exit after the target exists has to remove it.
ParseResult FilesJoiner::parseEncryptedFile(const std::atomic_bool& stopFlag)
{
    qCDebug(lcFilesJoiner) << objectName() << "parseEncryptedFile";
    QString targetPath;
    std::unique_ptr<FileGeneratedInterface> target = createTargetFile(targetPath);
    if (!target) {
        qCWarning(lcFilesJoiner) << objectName() << "parseEncryptedFile" << "ERROR: failed open container file";
        errorDetails_ = ErrorDetails(QStringLiteral("failed open container file")).toJson();
        return ResultIOFailed;
    }
    const auto dropTarget = [&] {
        target->close();
        container_->removeFile(targetPath);
    };

    // Content starts at file 2, after the two headers: a blocksCount of 3 reads files 2, 3 and 4.
    for (int b = 2; b <= download_->blocksCount + 1; ++b) {
        const QString path = blockDirectory() + QLatin1Char('/') + QString::number(b);
        QFile block(path);
        qCDebug(lcFilesJoiner) << objectName() << "parseEncryptedFile" << "decrypt block:" << path
                               << "blockSize:" << block.size();
        // Shared exit for a block that cannot be used: the block file and the target go, and with
        // record set the block number is marked for another download. The reason is handed back so
        // that the call can sit inside the ErrorDetails constructor.
        const auto failBlock = [&](const char* log, const QString& reason, bool record) {
            qCCritical(lcFilesJoiner) << objectName() << log;
            block.close();
            QFile::remove(path);
            dropTarget();
            if (record)
                HeaderProcessor::markForRefetch(*download_, b);
            return reason;
        };
        if (!block.open(QIODevice::ReadOnly)) {
            errorDetails_ = ErrorDetails(failBlock("ERROR: open file failed", QStringLiteral("open file failed"), true))
                                .toJson();
            return ResultIOFailed;
        }
        const QByteArray iv = block.read(16);
        if (iv.size() < 16) {
            errorDetails_ = ErrorDetails(failBlock("ERROR: read iv failed", QStringLiteral("read iv failed"), true))
                                .add(QStringLiteral("ivFromFile.size"), iv.size())
                                .toJson();
            return ResultIOFailed;
        }
        qCDebug(lcFilesJoiner) << objectName() << "parseEncryptedFile" << "ivFromFile" << iv.toHex();
        // Each block opens with its own IV; the key stays the one parseHeaders put into the
        // decryptor.
        decryptor_.setIv(iv);
        if (!decryptor_.beginDecrypt()) {
            errorDetails_ = ErrorDetails(failBlock("ERROR: decrypt init failed", QStringLiteral("decrypt init failed"), false))
                                .toJson();
            return ResultParseFailed;
        }
        // 16 bytes of IV and 16 of tag frame the ciphertext, so a block of 1032 bytes holds 1000.
        // A block of 16 to 31 bytes gives 0, skips the loop and fails at the tag.
        const qint64 payload = qMax<qint64>(0, block.size() - 32);
        qint64 readSoFar = 0;
        while (readSoFar < payload) {
            // Polled once per chunk of at most 131072 bytes. A stop says nothing about the block,
            // so it is not marked and errorDetails_ stays as it was.
            if (stopFlag.load(std::memory_order_relaxed)) {
                block.close();
                dropTarget();
                return ResultIOFailed;
            }
            const QByteArray ciphertext = block.read(qMin<qint64>(payload - readSoFar, kChunkSize));
            if (ciphertext.isEmpty()) {
                errorDetails_ = ErrorDetails(failBlock("ERROR: read failed", QStringLiteral("read failed"), true)).toJson();
                return ResultIOFailed;
            }
            readSoFar += ciphertext.size();
            const QByteArray plaintext = decryptor_.decryptChunk(ciphertext);
            if (!plaintext.isEmpty() && target->write(plaintext) != FileOpStatus::Ok) {
                qCCritical(lcFilesJoiner) << objectName() << "ERROR: write failed";
                block.close();
                dropTarget();
                errorDetails_ = ErrorDetails(QStringLiteral("write failed")).toJson();
                return ResultIOFailed;
            }
        }
        const QByteArray tag = block.read(16);
        if (tag.size() < 16) {
            errorDetails_ = ErrorDetails(failBlock("ERROR: read mac from file failed",
                                                   QStringLiteral("read mac from file failed"), true))
                                .add(QStringLiteral("macFromFile.size"), tag.size())
                                .toJson();
            return ResultIOFailed;
        }
        // The empty file's block carries a tag as well, and it is checked.
        if (!decryptor_.finishAndVerify(tag)) {
            // Only now is it known that the plaintext written above cannot be used, so the target
            // goes as well. ResultHashFailed makes parseBody leave the other blocks alone.
            qCCritical(lcFilesJoiner) << objectName() << "ERROR: decrypt final block failed! " << tag.size()
                                      << " readSize:" << readSoFar << "fileSize:" << payload << " index:" << b << path;
            dropTarget();
            block.close();
            QFile::remove(path);
            HeaderProcessor::markForRefetch(*download_, b);
            errorDetails_ = ErrorDetails(QStringLiteral("decrypt final block failed"))
                                .add(QStringLiteral("macFromFile.size"), tag.size())
                                .add(QStringLiteral("readSize"), readSoFar)
                                .add(QStringLiteral("fileSize"), payload)
                                .add(QStringLiteral("index"), b)
                                .toJson();
            return ResultHashFailed;
        }
        block.close();
    }
    // Asked while the target is still open; a size that cannot be read is recorded as 0 below and
    // does not fail the download.
    const FileInt64Result size = target->size();
    // The last bytes and the size are stored at the close: one that fails
    // leaves an incomplete file, not a download.
    if (target->close() != FileOpStatus::Ok) {
        qCCritical(lcFilesJoiner) << objectName() << "ERROR: write failed";
        container_->removeFile(targetPath);
        errorDetails_ = ErrorDetails(QStringLiteral("write failed")).toJson();
        return ResultIOFailed;
    }
    download_->contentSize = size.status == 0 ? size.value : 0;
    resultPath_ = targetPath;
    return ResultSuccess;
}

}  // namespace ApiV2
}  // namespace CoreApi
