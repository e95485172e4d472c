// Received file blocks as the files joiner takes them: the block files of a
// file message (IV, ciphertext, tag) decrypted into a new file of the
// container. The harness encrypts the mutated content as a sender does (the
// file splitter, to the target's own fixed key), so the tag checks and the
// joiner's writing are reached, then damages the framing as the first byte
// says before the join:
//   0 the blocks as sent; 1 the block cut to the length the second byte
//   scales; 2 one byte flipped at the position it scales; 3 bytes added; 4
//   the count of blocks said to be one more; 5 the block missing.
// Only the blocks as sent join, and into exactly the content sent; anything
// damaged fails and leaves no file behind.
#include "support/fakecachedcertificatesstorage.h"
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"
#include "support/fuzzpublicheaderkey.h"

#include "core/api/messages/crypto/filesjoiner.h"
#include "core/api/messages/crypto/filesplitter.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/utils/certificateutils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>

using namespace CoreApi::ApiV2;

namespace {

// Reachable until exit: built once.
QTemporaryDir* fileBlocksDirectory = nullptr;
std::shared_ptr<CoreApi::CryptoContainer>* fileBlocksContainer = nullptr;
OwnEcKeys* fileBlocksKeys = nullptr;
const char kFileBlocksType[] = "com.zorvek.filemessage";

QByteArray fileBlocksRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool fileBlocksWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray fileBlocksContainerFile(const QString& path)
{
    auto file = (*fileBlocksContainer)->openFile(path);
    if (!file || file->open(CoreApi::FileOpenMode::Read) != CoreApi::FileOpStatus::Ok)
        return QByteArray();
    QByteArray content("");
    for (;;) {
        const CoreApi::FileByteArrayResult part = file->read(65536);
        if (part.status != 0 || part.value.isEmpty())
            break;
        content += part.value;
    }
    file->close();
    return content;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    startFuzzApplication(argc, argv);
    // The container syncs every write: in memory, when there is a memory file system.
    fileBlocksDirectory = QDir(QStringLiteral("/dev/shm")).exists()
        ? new QTemporaryDir(QStringLiteral("/dev/shm/zorvek-fuzz-file-blocks-XXXXXX"))
        : new QTemporaryDir();
    const QString path = fileBlocksDirectory->filePath(QStringLiteral("container.bin"));
    fileBlocksContainer = new std::shared_ptr<CoreApi::CryptoContainer>(
        std::make_shared<CoreApi::CryptoContainer>(nullptr, nullptr, path));
    (*fileBlocksContainer)->createContainer(path, QStringLiteral("fuzz"), 4 * 1048576);
    (*fileBlocksContainer)->makePath(QStringLiteral("/outgoing"));
    const CertificateUtils::X509Ptr certificate = CertificateUtils::x509FromPem(fuzzPublicHeaderCertificatePem());
    fileBlocksKeys = new OwnEcKeys{{CertificateUtils::subjectKeyId(certificate.get()), fuzzPublicHeaderKeyPem()}};
    return (*fileBlocksContainer)->pathExist(QStringLiteral("/outgoing")) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const quint8 damage = input.takeByte() % 6;
    const quint8 where = input.takeByte();
    const QByteArray content = input.rest();
    const std::shared_ptr<CoreApi::CryptoContainer>& container = *fileBlocksContainer;

    // The sender's side.
    auto upload = std::make_shared<PendingUpload>();
    upload->blocksDirectory = fileBlocksDirectory->filePath(QStringLiteral("up"));
    QDir(upload->blocksDirectory).removeRecursively();
    upload->meta.mimeType = kFileBlocksType;
    upload->meta.contentFileName = "a.bin";
    upload->meta.chatId = 12;
    upload->destination.senderHash = "sender";
    upload->destination.receivers = {"receiver"};
    upload->destination.ownCertificates = {fuzzPublicHeaderCertificatePem()};
    upload->sourcePath = QStringLiteral("/outgoing/source.bin");
    {
        auto source = container->openFile(upload->sourcePath);
        if (!source || source->open(CoreApi::FileOpenMode::Write) != CoreApi::FileOpStatus::Ok
            || (!content.isEmpty() && source->write(content) != CoreApi::FileOpStatus::Ok))
            std::abort();
        source->close();
    }
    const std::atomic_bool running(false);
    {
        FileSplitter splitter(container, upload, false);
        if (!splitter.writePublicHeader() || !splitter.makeEncryptedHeader() || !splitter.splitFile(running))
            std::abort();
        upload->blocksCount = splitter.blocksCount();
    }

    // What arrives.
    const QString blocks = fileBlocksDirectory->filePath(QStringLiteral("down"));
    QDir(blocks).removeRecursively();
    const QString arrived = blocks + QStringLiteral("/1001");
    QDir().mkpath(arrived);
    for (const QString& name : QDir(upload->blocksDirectory).entryList(QDir::Files))
        QFile::copy(upload->blocksDirectory + QLatin1Char('/') + name, arrived + QLatin1Char('/') + name);
    auto download = std::make_shared<FileForDeviceExInternal2>();
    download->messageId = 1001;
    download->chatId = 12;
    download->senderMessageId = 99;
    download->targetId = 77;
    // The blocks the server lists: the empty file's one block too, which a
    // download asked for by the user reads.
    download->blocksCount = qMax<qint16>(1, upload->blocksCount);
    download->originalBlocksCount = download->blocksCount;
    download->isFileTransfer = true;
    download->headerHash = upload->destination.headerHash;

    const QString blockPath = arrived + QStringLiteral("/2");
    QByteArray block = fileBlocksRead(blockPath);
    bool damaged = true;
    switch (damage) {
    case 1:
        block.truncate(int(qint64(block.size()) * where / 256));
        break;
    case 2: {
        // Every block carries its IV and tag, the empty file's too.
        if (block.isEmpty())
            std::abort();
        const int at = int(qint64(block.size()) * where / 256);
        block[at] = char(block.at(at) ^ char(1 + (where & 0x7f)));
        break;
    }
    case 3:
        block += QByteArray(1 + where, char(where));
        break;
    case 4:
        ++download->blocksCount;
        ++download->originalBlocksCount;
        break;
    case 5:
        block.clear();
        break;
    default:
        damaged = false;
        break;
    }
    if (damage == 5)
        QFile::remove(blockPath);
    else if (damage != 0 && damage != 4 && !fileBlocksWrite(blockPath, block))
        std::abort();

    // The receiver's side.
    FakeCachedCertificatesStorage cache;
    std::shared_ptr<CoreApi::LocalCachedCertificatesStorageInterface> cachePointer(&cache, [](auto*) {});
    FilesJoiner joiner(container, download, *fileBlocksKeys, QString(), blocks, QStringLiteral("/files"),
                       cachePointer);
    if (joiner.parseHeaders() != ResultSuccess)
        std::abort();
    const ParseResult result = joiner.parseBody(running);
    if (!damaged) {
        if (result != ResultSuccess || fileBlocksContainerFile(joiner.resultPath()) != content
            || download->contentSize != content.size())
            std::abort();
    } else if (result == ResultSuccess || container->fileExist(QStringLiteral("/files/77/a.bin"))) {
        std::abort();
    }
    if (!joiner.resultPath().isEmpty())
        container->removeFile(joiner.resultPath());
    container->removeFile(upload->sourcePath);
    return 0;
}
