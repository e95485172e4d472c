/*
 * Encrypts a pending upload into the numbered files of its block directory and gathers the
 * checksums that go with them. writePublicHeader, makeEncryptedHeader and splitFile run in that
 * order: fileNumber_ names the next file and moves from 0 to 2 as the headers are written, and
 * splitFile counts on finding it at 2. They share encryptor_, whose key the public header wraps,
 * and headerHash, which ties the encrypted header to the public one. Each stored tag is folded
 * into tagCheckValue_, and the bytes of the content block also go into contentHash_.
 */
#include "core/api/messages/crypto/filesplitter.h"

#include "core/api/messages/crypto/headerprocessor.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/utils/coreconstants.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFileSplitter, CoreApi::LogCategory::kFilesAp)

namespace {

void addToContentHash(EVP_MD_CTX* hash, const QByteArray& bytes)
{
    EVP_DigestUpdate(hash, bytes.constData(), static_cast<size_t>(bytes.size()));
}

struct SplitterDigestFree { void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); } };

}  // namespace

namespace CoreApi {
namespace ApiV2 {

// Zeros are neutral under XOR, so after one tag the value equals that tag.
QByteArray FileSplitter::initialTagCheckValue()
{
    return QByteArray(16, '\0');
}

// upload_ is declared before messageBlocksPath_, so the path can be read through the member
// although the parameter has been moved from. With keepExisting the files of an earlier run stay
// until a write to the same number truncates them.
FileSplitter::FileSplitter(std::shared_ptr<CryptoContainer> container, std::shared_ptr<PendingUpload> upload,
                           bool keepExisting, QObject* parent)
    : QObject(parent)
    , container_(std::move(container))
    , upload_(std::move(upload))
    , messageBlocksPath_(upload_->blocksDirectory)
    , tagCheckValue_(initialTagCheckValue())
{
    if (!keepExisting) {
        QDir existing(messageBlocksPath_);
        // QDir takes an empty path as the working directory, which removeRecursively would then
        // delete.
        if (!messageBlocksPath_.isEmpty() && existing.exists()) {
            const bool removed = existing.removeRecursively();
            qCDebug(lcFileSplitter) << objectName() << "clearData"
                                    << "exist??? messageBlocksPath_:" << messageBlocksPath_ << " removed:" << removed;
        }
    }
    // A failure shows at the first open.
    QDir().mkpath(messageBlocksPath_);
    encryptor_.beginBlock();
}

FileSplitter::~FileSplitter()
{
    if (currentFile_.isOpen())
        currentFile_.close();
}

QString FileSplitter::blockPath() const
{
    return messageBlocksPath_ + QLatin1Char('/') + QString::number(fileNumber_);
}

// XOR makes the result independent of the order of the tags. An empty tag, as passed for the
// public header, changes nothing.
void FileSplitter::addToTagCheckValue(const QByteArray& tag)
{
    for (int i = 0; i < tag.size() && i < tagCheckValue_.size(); ++i)
        tagCheckValue_[i] = char(tagCheckValue_[i] ^ tag[i]);
}

// Takes one of two routes. A valid certificatesInfo already holds a header and the key it wraps,
// so the encryptor is set to that key and the stored bytes are written again. Otherwise a new
// header wraps the encryptor's current key, and key, aad, chat and time are kept in the upload
// beside the header they belong to.
bool FileSplitter::writePublicHeader()
{
    CertificatesInfo& info = upload_->certificatesInfo;
    if (info.isValid()) {
        if (!encryptor_.setEncryptionParams(info.key, info.aad)) {
            qCCritical(lcFileSplitter) << objectName() << "ERROR: Unable to set public header encryption params";
            return false;
        }
        encryptor_.beginBlock();
    } else {
        if (!HeaderProcessor::createPublicHeader(encryptor_, *upload_)) {
            qCCritical(lcFileSplitter) << objectName() << "ERROR: create public header failed";
            return false;
        }
        info.key = encryptor_.key();
        info.aad = encryptor_.aad();
        info.chatId = upload_->meta.chatId;
        info.timeStamp = QDateTime::currentMSecsSinceEpoch();
        upload_->updateNeedsHeaderFlag();
    }
    // Needed on both routes: makeEncryptedHeader puts this hash at the start of file 1, and the
    // reader uses it to look up the key or to check file 0.
    upload_->destination.headerHash = QCryptographicHash::hash(info.encodedPublicHeader, QCryptographicHash::Sha256);
    if (!writeHeaderFile(info.encodedPublicHeader, QByteArray())) {
        qCCritical(lcFileSplitter) << objectName() << "ERROR: write public header failed";
        return false;
    }
    return true;
}

// The body is encrypted before iv() and tag() are read, as both must belong to this encryption.
// encryptedHeaderSize counts hash, IV and body but not the tag: a body of 160 bytes gives 32 + 16
// + 160 = 208, while the file has 224.
bool FileSplitter::makeEncryptedHeader()
{
    const QByteArray body = HeaderProcessor::makeEncryptedHeaderBody(encryptor_, *upload_);
    QByteArray buffer = upload_->destination.headerHash + encryptor_.iv() + body;
    if (body.isEmpty() || encryptor_.tag().size() != MessageEncryptor::kTagSize) {
        qCCritical(lcFileSplitter) << objectName() << "makeEncryptedHeader" << "ERROR: split failed2";
        return false;
    }
    upload_->encryptedHeaderSize = buffer.size();
    if (!writeHeaderFile(buffer, encryptor_.tag())) {
        qCCritical(lcFileSplitter) << objectName() << "makeEncryptedHeader" << "ERROR: split failed2";
        return false;
    }
    return true;
}

bool FileSplitter::writeHeaderFile(const QByteArray& data, const QByteArray& tag)
{
    if (data.isEmpty())
        return true;
    return writeFile(blockPath(), data, tag);
}

bool FileSplitter::writeFile(const QString& path, const QByteArray& data, const QByteArray& tag)
{
    qCDebug(lcFileSplitter) << objectName() << "writeFile" << path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(lcFileSplitter) << objectName() << "writeFile" << "open failed";
        return false;
    }
    // QFile buffers writes, so a full disk may show only at the flush. A partial file is removed,
    // and the tag and the file number count only once the write has succeeded.
    if (file.write(data) != data.size() || (!tag.isEmpty() && file.write(tag) != tag.size()) || !file.flush()) {
        qCWarning(lcFileSplitter) << objectName() << "writeFile" << "write failed";
        file.close();
        file.remove();
        return false;
    }
    addToTagCheckValue(tag);
    file.close();
    ++fileNumber_;
    return true;
}

// The whole source becomes one block, with 16 bytes of IV and 16 of tag around it: 1000 bytes give
// blocksCount_ 1 and blockSize_ 1032. An empty source gives 0 and 0, although writeEmpty still
// writes a file for it.
void FileSplitter::computeBlocks()
{
    blocksCount_ = fileSize_ == 0 ? 0 : 1;
    blockSize_ = fileSize_ == 0 ? 0 : fileSize_ + 32;
    qCDebug(lcFileSplitter) << objectName() << "blocksPath:" << messageBlocksPath_ << "fileSize:" << fileSize_
                            << "blocksCount:" << blocksCount_ << "blockSize:" << blockSize_;
}

bool FileSplitter::splitFile(const std::atomic_bool& stopFlag)
{
    std::unique_ptr<FileGeneratedInterface> source =
        container_ ? container_->openFile(upload_->sourcePath) : nullptr;
    if (!source) {
        qCCritical(lcFileSplitter) << objectName() << "file is null????";
        return false;
    }
    if (source->open(FileOpenMode::Read) != FileOpStatus::Ok) {
        qCCritical(lcFileSplitter) << objectName() << "file not opened!";
        return false;
    }
    const FileInt64Result size = source->size();
    fileSize_ = size.status == 0 ? size.value : 0;
    computeBlocks();
    std::unique_ptr<EVP_MD_CTX, SplitterDigestFree> digest(EVP_MD_CTX_new());
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
        source->close();
        qCCritical(lcFileSplitter) << objectName() << "ERROR: split failed";
        return false;
    }
    EVP_MD_CTX* hash = digest.get();

    bool ok = true;
    if (fileSize_ == 0) {
        ok = writeEmpty(hash);
    } else {
        // A non-zero status ends the loop for the end of the data and for an error alike; the
        // check after the loop tells them apart by comparing bytesRead_ with fileSize_. When each
        // read is filled, 300000 bytes arrive as 131040, 131040 and 37920.
        for (FileByteArrayResult chunk = source->read(kChunkSize); chunk.status == 0; chunk = source->read(kChunkSize)) {
            if (stopFlag.load(std::memory_order_relaxed) || !writeWithSplitV3(chunk.value, hash)) {
                ok = false;
                break;
            }
        }
        // A source that ended early leaves a block without its tag.
        if (ok && (bytesRead_ != fileSize_ || currentFile_.isOpen()))
            ok = false;
    }
    source->close();
    if (!ok) {
        discardBlock();
        qCCritical(lcFileSplitter) << objectName() << "ERROR: split failed";
        return false;
    }
    QByteArray result(32, '\0');
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(hash, reinterpret_cast<unsigned char*>(result.data()), &length) != 1 || length != 32) {
        qCCritical(lcFileSplitter) << objectName() << "ERROR: split failed";
        return false;
    }
    contentHash_ = result;
    return true;
}

void FileSplitter::discardBlock()
{
    if (!currentFile_.isOpen())
        return;
    currentFile_.close();
    currentFile_.remove();
}

// finishBlock has to come first, as it produces the tag, which then goes into the content hash and
// behind the ciphertext. With IV, ciphertext and tag hashed in the order they are written,
// contentHash_ is the SHA-256 of the content file as it lies on disk.
bool FileSplitter::closeBlock(EVP_MD_CTX* hash)
{
    if (!encryptor_.finishBlock()) {
        qCWarning(lcFileSplitter) << objectName() << "writeWithSplitV3" << "finishing the block failed";
        discardBlock();
        return false;
    }
    const QByteArray tag = encryptor_.tag();
    qCDebug(lcFileSplitter) << objectName() << "writeWithSplitV3" << "Closing current block. MAC:" << tag.toHex();
    if (fileNumber_ > 1)
        addToContentHash(hash, tag);
    // The tag waits in the file's buffer: a full disk shows at the flush.
    if (currentFile_.write(tag) != tag.size() || !currentFile_.flush()) {
        qCWarning(lcFileSplitter) << objectName() << "writeWithSplitV3" << "write failed";
        discardBlock();
        return false;
    }
    addToTagCheckValue(tag);
    currentFile_.close();
    ++fileNumber_;
    return true;
}

// Opens the block when needed, encrypts as much of the chunk as fits and closes the block once it
// is full. bytesRead_ is raised before the loop because sourceDone has to count the current chunk
// as read. With fileSize_ 1000, a chunk of 1200 fills and closes file 2 with 1000 bytes, and the
// rest is refused at the next turn.
bool FileSplitter::writeWithSplitV3(const QByteArray& chunk, EVP_MD_CTX* hash)
{
    if (chunk.isEmpty()) {
        qCWarning(lcFileSplitter) << objectName() << "writeWithSplitV3" << "write empty buffer!";
        return false;
    }
    if (bytesRead_ >= fileSize_)
        return false;
    bytesRead_ += chunk.size();

    qint64 offset = 0;
    while (offset < chunk.size()) {
        if (!currentFile_.isOpen()) {
            // More data than the source announced: no block beyond the
            // counted ones.
            if (fileNumber_ >= quint64(2 + blocksCount_))
                return false;
            const QString path = blockPath();
            currentFile_.setFileName(path);
            if (!encryptor_.beginBlock() || !currentFile_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                qCWarning(lcFileSplitter) << objectName() << "writeWithSplitV3" << "open failed";
                return false;
            }
            qCDebug(lcFileSplitter) << objectName() << "writeWithSplitV3" << "Block:" << path << "iv:"
                                    << encryptor_.iv().toHex();
            if (currentFile_.write(encryptor_.iv()) != encryptor_.iv().size()) {
                discardBlock();
                return false;
            }
            if (fileNumber_ > 1)
                addToContentHash(hash, encryptor_.iv());
        }
        // Leaves 16 bytes for the tag. With blockSize_ 1032 and the position at 16 after the IV,
        // room is min(1000, 1000) = 1000; after 600 bytes of ciphertext it is min(1000, 400) =
        // 400.
        const qint64 room = qMin(blockSize_ - 32, blockSize_ - currentFile_.pos() - 16);
        const qint64 n = qMin(qint64(chunk.size()) - offset, room);
        if (n <= 0) {
            discardBlock();
            return false;
        }
        const QByteArray ciphertext = encryptor_.encryptChunk(chunk.mid(static_cast<int>(offset), static_cast<int>(n)));
        // computeBlocks counts on encryption keeping the length, so any other size would break the
        // block's layout.
        if (ciphertext.size() != n) {
            qCWarning(lcFileSplitter) << objectName() << "writeWithSplitV3" << "encryption failed";
            discardBlock();
            return false;
        }
        bytesEncrypted_ += ciphertext.size();
        if (fileNumber_ > 1)
            addToContentHash(hash, ciphertext);
        if (currentFile_.write(ciphertext) != ciphertext.size()) {
            qCWarning(lcFileSplitter) << objectName() << "writeWithSplitV3" << "write failed";
            discardBlock();
            return false;
        }
        offset += n;
        const bool blockFull = currentFile_.pos() >= blockSize_ - 16;
        const bool sourceDone = bytesRead_ >= fileSize_ && offset >= chunk.size();
        if ((blockFull || sourceDone) && !closeBlock(hash))
            return false;
    }
    return true;
}

// Gives an empty source a block of 32 bytes, IV and tag, so that even then there are a tag to
// check and a content hash. fileNumber_ and blocksCount_ are left alone.
bool FileSplitter::writeEmpty(EVP_MD_CTX* hash)
{
    const QString path = blockPath();
    currentFile_.setFileName(path);
    if (!encryptor_.beginBlock() || !currentFile_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(lcFileSplitter) << objectName() << "writeEmpty" << "open failed";
        return false;
    }
    qCDebug(lcFileSplitter) << objectName() << "Block:" << path << "iv:" << encryptor_.iv().toHex();
    if (currentFile_.write(encryptor_.iv()) != encryptor_.iv().size()) {
        discardBlock();
        qCWarning(lcFileSplitter) << objectName() << "writeEmpty" << "write failed";
        return false;
    }
    addToContentHash(hash, encryptor_.iv());
    if (!encryptor_.finishBlock()) {
        discardBlock();
        return false;
    }
    const QByteArray tag = encryptor_.tag();
    addToContentHash(hash, tag);
    if (currentFile_.write(tag) != tag.size() || !currentFile_.flush()) {
        discardBlock();
        qCWarning(lcFileSplitter) << objectName() << "writeEmpty" << "write failed";
        return false;
    }
    addToTagCheckValue(tag);
    currentFile_.close();
    return true;
}

// ReadWrite opens without truncating, so just the first 32 bytes of file 1 change. The IV, body
// and tag behind them still fit together, because the reader strips the hash before it decrypts.
bool FileSplitter::rewriteHeaderHash()
{
    QFile file(messageBlocksPath_ + QStringLiteral("/1"));
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray hash = upload_->destination.headerHash;
    const bool written = hash.size() == 32 && file.write(hash) == 32 && file.flush();
    file.close();
    return written;
}

}  // namespace ApiV2
}  // namespace CoreApi
