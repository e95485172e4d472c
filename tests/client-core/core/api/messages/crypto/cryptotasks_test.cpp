/*
 * Runs the encryptor and decryptor tasks end to end against a real container in a temporary
 * directory. makeUpload() stores a source in the container, split() has the crypto thread turn it
 * into the files "0" (public header), "1" (encrypted header) and "2" (content), makeDownload()
 * copies those into a download directory, and decrypt() joins them back into the container. The
 * tests damage, omit or readdress something between these steps, then check the result, the files
 * left behind and the fields written back. Both helpers queue their call and wait for its signal,
 * so uploads and downloads are normally inspected once the crypto thread is done with them.
 */
#include "core/api/messages/crypto/filesjoiner.h"
#include "core/api/messages/crypto/filesplitter.h"
#include "core/api/messages/crypto/messagedecryptortask.h"
#include "core/api/messages/crypto/messageencryptortask.h"
#include "core/api/messages/records/messagetypeidentifiers.h"
#include "core/components/corethread.h"
#include "core/components/corethreadpool.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/utils/blockingqueuedcall.h"
#include "core/utils/certificateutils.h"
#include "support/crossthreadspy.h"
#include "support/fakecachedcertificatesstorage.h"
#include "support/testcertificates.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

using namespace CoreApi::ApiV2;

// An unreadable file and an empty one both come back as an empty array, so a caller that indexes
// into the bytes needs a file it knows to be there.
QByteArray readDiskFileTasks(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE leaves only this function: the test is marked failed, but the caller carries on. The
// bytes reach the disk when the QFile is destroyed at the end, before a decryption queued
// afterwards reads them.
void writeDiskFileTasks(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The loop runs over the length of a, so b must be at least as long. Taking a by value leaves the
// caller's array as it was.
QByteArray xorTasks(QByteArray a, const QByteArray& b)
{
    for (int i = 0; i < a.size(); ++i)
        a[i] = char(a[i] ^ b[i]);
    return a;
}

// The fixed seed gives the same bytes on every run, and a shorter pattern is the start of a longer
// one. Such content has no plain repetition, so a lost, doubled or swapped chunk shows up in a
// comparison.
QByteArray patternTasks(int size)
{
    // Leaving the buffer uninitialized is fine only because the loop below writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(generator.generate() & 0xff);
    return bytes;
}

// The tasks work on the crypto thread, so the smart pointers must not destroy them from the test
// thread. deleteLater() posts the deletion to the event loop of the object's own thread, behind
// the calls already queued there.
struct DeferredDeleteTasks
{
    void operator()(QObject* object) const { object->deleteLater(); }
};

class CryptoTasksTest : public ::testing::Test
{
protected:
    // The order matters: the container must exist before the tasks that take it, and the
    // certificates before the keys handed to the decryptor. A fatal assertion here makes gtest
    // skip the test body but still run TearDown().
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        container = std::make_shared<CoreApi::CryptoContainer>(nullptr, nullptr, dir.filePath("container.bin"));
        QSignalSpy created(container.get(), &CoreApi::CryptoContainer::callbackCreateContainerResult);
        container->createContainer(dir.filePath("container.bin"), QStringLiteral("secret"), 4 * 1048576);
        // Checked straight after the call with no wait, so the container has to emit its result
        // before createContainer() returns.
        ASSERT_EQ(created.count(), 1);
        ASSERT_EQ(created.at(0).at(0).value<CoreApi::ContainerCreationResult>(), CoreApi::ContainerCreationResult::Ok);

        cache = std::make_shared<FakeCachedCertificatesStorage>();
        cryptoThread = pool.getThread(CoreThreadPool::CryptoServiceThread);
        ASSERT_TRUE(cryptoThread);
        encryptorTask.reset(new MessageEncryptorTask(cryptoThread, container));
        encryptorTask->setObjectName(QStringLiteral("encryptor"));
        encryptorTask->setStopped(false);
        // The decryptor looks for blocks in "down" on disk and writes its results under "/files"
        // in the container. makeDownload() fills "down/<messageId>", so the two paths have to
        // change together.
        decryptorTask.reset(new MessageDecryptorTask(cryptoThread, container, QString(), dir.filePath("down"),
                                                     QStringLiteral("/files"), cache));
        decryptorTask->setObjectName(QStringLiteral("decryptor"));
        decryptorTask->setStopped(false);

        senderKey = TestCertificates::makeEcKey();
        TestCertificates::CertificateFields senderFields;
        // The certificate carries the name in hex, "sender" becoming 73656e646572, while
        // makeUpload() puts the raw bytes into senderHash and receivers. Change the text in both
        // places or in neither.
        senderFields.commonName = QByteArray("sender").toHex();
        senderFields.subjectSerialNumber = "5";
        senderCertificate = TestCertificates::makeCertificate(senderKey.get(), senderFields);
        receiverKey = TestCertificates::makeEcKey();
        TestCertificates::CertificateFields receiverFields;
        receiverFields.commonName = QByteArray("receiver").toHex();
        receiverFields.subjectSerialNumber = "6";
        receiverCertificate = TestCertificates::makeCertificate(receiverKey.get(), receiverFields);

        // Only the receiver's private key is installed, filed under its certificate's subject key
        // id, so a successful decryption shows that the receiver can open the message.
        OwnEcKeys keys;
        keys.insert(CertificateUtils::subjectKeyId(receiverCertificate.get()),
                    TestCertificates::privateKeyPem(receiverKey.get()));
        MessageDecryptorTask* task = decryptorTask.get();
        // The keys are set on the crypto thread. Queued calls to one object run in order, so this
        // one comes before any decryption a test queues later. The lambda copies the keys because
        // the local variable is gone by the time it runs.
        QMetaObject::invokeMethod(task, [task, keys] { task->setOwnECKeys(keys); }, Qt::QueuedConnection);
    }

    void TearDown() override
    {
        // Posts both deletions while the pool and its thread are still there to run them; the pool
        // goes later, with the fixture's members.
        encryptorTask.reset();
        decryptorTask.reset();
    }

    // Every upload shares the block directory "up/1", and every file upload the source
    // "/outgoing/source.bin". Split one upload, and copy what is needed from its blocks, before
    // making and splitting the next.
    std::shared_ptr<PendingUpload> makeUpload(const QByteArray& mimeType, const QByteArray& content,
                                              const QByteArray& fileName)
    {
        auto upload = std::make_shared<PendingUpload>();
        upload->blocksDirectory = dir.filePath("up/1");
        upload->meta.mimeType = mimeType;
        upload->meta.contentFileName = fileName;
        upload->meta.text = "hello there";
        upload->meta.chatId = 12;
        upload->meta.attributeFlags = 0x55;
        upload->destination.senderHash = "sender";
        upload->destination.receivers = {"receiver"};
        upload->destination.ownCertificates = {TestCertificates::toPem(senderCertificate.get())};
        upload->certificatesInfo.knownCertificates = {TestCertificates::toPem(receiverCertificate.get())};
        // Other message types get no source path, and their content argument is ignored.
        if (isFileMessageType(mimeType)) {
            upload->sourcePath = QStringLiteral("/outgoing/source.bin");
            container->makePath(QStringLiteral("/outgoing"));
            auto file = container->openFile(upload->sourcePath);
            // EXPECT is used here because gtest's fatal ASSERT macros need a function returning
            // void.
            EXPECT_EQ(file->open(CoreApi::FileOpenMode::Write), CoreApi::FileOpStatus::Ok);
            // With empty content the file is still opened for writing and closed, which gives an
            // empty source and not a missing one.
            if (!content.isEmpty()) {
                EXPECT_EQ(file->write(content), CoreApi::FileOpStatus::Ok);
            }
            file->close();
        }
        return upload;
    }

    // The spy is connected before the call is queued, so a quick result cannot slip past it. The
    // value -1 stands for no signal within 20 seconds.
    MessageSendReceiverApiInterface::Result split(const std::shared_ptr<PendingUpload>& upload)
    {
        CrossThreadSpy spy(encryptorTask.get(), &MessageEncryptorTask::callbackSplitResult);
        // The lambda holds its own reference to the upload, which keeps it alive on the crypto
        // thread even if the wait below gives up first.
        QMetaObject::invokeMethod(encryptorTask.get(), [this, upload] { encryptorTask->splitFileIntoBlocks(upload); },
                                  Qt::QueuedConnection);
        if (!QTest::qWaitFor([&] { return spy.count() > 0; }, 20000))
            return MessageSendReceiverApiInterface::Result(-1);
        return spy.at(0).at(0).value<MessageSendReceiverApiInterface::Result>();
    }

    // The blocks as the download side receives them.
    std::shared_ptr<FileForDeviceExInternal2> makeDownload(const std::shared_ptr<PendingUpload>& upload,
                                                           qint64 messageId, bool withPublicHeader = true)
    {
        // The ids are fixed so that tests can trace them: targetId 77 becomes the directory
        // "/files/77", and senderMessageId 99 and chatId 12 come back in the decrypted attributes.
        auto download = std::make_shared<FileForDeviceExInternal2>();
        download->messageId = messageId;
        download->chatId = 12;
        download->senderMessageId = 99;
        download->targetId = 77;
        download->blocksCount = upload->blocksCount;
        download->originalBlocksCount = upload->blocksCount;
        // Text messages and empty files have a blocksCount of 0, so this is false for both. A test
        // that wants an empty file joined has to set blocksCount and isFileTransfer itself.
        download->isFileTransfer = upload->blocksCount > 0;
        download->headerHash = upload->destination.headerHash;
        const QString target = dir.filePath("down/") + QString::number(messageId);
        QDir().mkpath(target);
        for (const char* name : {"0", "1", "2"}) {
            // Leaves out block "0", so that the key has to come from somewhere other than the
            // public header.
            if (!withPublicHeader && QByteArray(name) == "0")
                continue;
            // QFile::copy() does not overwrite. Using one messageId again, as the loops with 1100
            // and 1150 do, works because a successful decryption removes the download directory.
            // Since these are copies, a test can damage them and still take fresh ones from the
            // upload.
            if (QFile::exists(upload->blocksDirectory + '/' + name))
                QFile::copy(upload->blocksDirectory + '/' + name, target + '/' + name);
        }
        return download;
    }

    struct Decrypted
    {
        // The value -1 remains when no signal arrived in time, so a timeout does not pass for a
        // real result.
        ParseResult result = ParseResult(-1);
        MessageDownloadAttributes attributes;
        QString filePath;
    };

    // Besides the signal's arguments, the decryptor writes into the download object itself
    // (contentSize, headerHash, workState1). Those fields can be read once this returns with a
    // result.
    Decrypted decrypt(const std::shared_ptr<FileForDeviceExInternal2>& download)
    {
        CrossThreadSpy spy(decryptorTask.get(), &MessageDecryptorTask::callbackProcessAllMessageResult);
        QMetaObject::invokeMethod(decryptorTask.get(), [this, download] { decryptorTask->onProcessAllMessage(download); },
                                  Qt::QueuedConnection);
        Decrypted decrypted;
        if (!QTest::qWaitFor([&] { return spy.count() > 0; }, 20000))
            return decrypted;
        decrypted.result = spy.at(0).at(1).value<ParseResult>();
        decrypted.attributes = spy.at(0).at(2).value<MessageDownloadAttributes>();
        decrypted.filePath = spy.at(0).at(3).toString();
        return decrypted;
    }

    QByteArray readContainerFile(const QString& path)
    {
        auto file = container->openFile(path);
        if (!file || file->open(CoreApi::FileOpenMode::Read) != CoreApi::FileOpStatus::Ok)
            return {};
        // Starts out empty but not null, so isNull() can tell an empty file from one that could
        // not be opened.
        QByteArray content("");
        for (;;) {
            const CoreApi::FileByteArrayResult part = file->read(65536);
            // Any non-zero status ends the loop, the end of the file as well as an error. A read
            // that fails half-way therefore shows up as content that is too short.
            if (part.status != 0)
                break;
            content += part.value;
        }
        return content;
    }

    // Signals come from the crypto thread: QTest::qWaitFor sees one that
    // arrived before the wait began, QSignalSpy::wait would not.
    QTemporaryDir dir;
    // Members are destroyed in reverse order. The pool outlives the task pointers, and the
    // temporary directory, declared before it, is removed last, after the container has let go of
    // its file.
    CoreThreadPool pool;
    std::shared_ptr<CoreThread> cryptoThread;
    std::shared_ptr<CoreApi::CryptoContainer> container;
    std::shared_ptr<FakeCachedCertificatesStorage> cache;
    std::unique_ptr<MessageEncryptorTask, DeferredDeleteTasks> encryptorTask;
    std::unique_ptr<MessageDecryptorTask, DeferredDeleteTasks> decryptorTask;
    TestCertificates::KeyPtr senderKey;
    TestCertificates::CertPtr senderCertificate;
    TestCertificates::KeyPtr receiverKey;
    TestCertificates::CertPtr receiverCertificate;
    // Has to be a type that isFileMessageType() accepts, or makeUpload() would write no source.
    const QByteArray fileType = "com.zorvek.filemessage";
};

TEST_F(CryptoTasksTest, FileMessageSplitsIntoTheLaidOutBlocksAndJoinsBackIntoTheContainer)
{
    const QByteArray content = patternTasks(300000);
    auto upload = makeUpload(fileType, content, "report.pdf");
    ASSERT_EQ(split(upload), MessageSendReceiverApiInterface::Result::Success);

    const QByteArray publicHeader = readDiskFileTasks(upload->blocksDirectory + "/0");
    const QByteArray encryptedHeader = readDiskFileTasks(upload->blocksDirectory + "/1");
    const QByteArray block = readDiskFileTasks(upload->blocksDirectory + "/2");
    // Comes to 201 bytes: 2 + 40 + 1 + 33 + 1 + 124. The parts counted twice, 20 and 62 bytes
    // long, go with the two certificates in the upload, the sender's own and the receiver's.
    EXPECT_EQ(publicHeader.size(), 2 + 2 * 20 + 1 + 33 + 1 + 2 * 62);
    EXPECT_EQ(publicHeader, upload->certificatesInfo.encodedPublicHeader);
    EXPECT_EQ(upload->destination.headerHash, QCryptographicHash::hash(publicHeader, QCryptographicHash::Sha256));
    // Block "1" opens with the 32-byte hash of block "0". This ties the two together and lets a
    // reader learn which public header it needs when block "0" is absent.
    EXPECT_EQ(encryptedHeader.left(32), upload->destination.headerHash);
    // Taking off the 32-byte hash, another 16 bytes and the closing 16-byte tag leaves a body that
    // must be a whole number of 16-byte units.
    EXPECT_EQ((encryptedHeader.size() - 32 - 16 - 16) % 16, 0);
    // The size is counted without the closing tag.
    EXPECT_EQ(upload->encryptedHeaderSize, encryptedHeader.size() - 16);
    // The block file is 32 bytes longer than its content, here 300032 for 300000, and the last 16
    // of them are the tag.
    ASSERT_EQ(block.size(), content.size() + 32);
    EXPECT_EQ(upload->blocksCount, 1);
    EXPECT_EQ(upload->fileSize, content.size());
    EXPECT_EQ(upload->uploadState, 1);
    // The hash covers the block file as stored, tag included, and not the plain content.
    EXPECT_EQ(upload->contentHash, QCryptographicHash::hash(block, QCryptographicHash::Sha256));
    EXPECT_EQ(upload->certificatesInfo.key.size(), 32);
    EXPECT_EQ(upload->certificatesInfo.aad.size(), 16);
    EXPECT_EQ(upload->certificatesInfo.chatId, 12);
    EXPECT_NE(upload->certificatesInfo.timeStamp, 0);
    // Initial value (16 zero bytes) XOR the header's tag XOR the block's tag.
    EXPECT_EQ(upload->contentId, xorTasks(xorTasks(QByteArray(16, '\0'), encryptedHeader.right(16)), block.right(16)));

    auto download = makeDownload(upload, 1001);
    const Decrypted decrypted = decrypt(download);
    ASSERT_EQ(decrypted.result, ResultSuccess);
    EXPECT_EQ(decrypted.filePath, QStringLiteral("/files/77/report.pdf"));
    EXPECT_EQ(readContainerFile(decrypted.filePath), content);
    // makeDownload() leaves contentSize alone, so this value was filled in by the decryptor.
    EXPECT_EQ(download->contentSize, content.size());
    EXPECT_EQ(decrypted.attributes.text, QByteArray("hello there"));
    EXPECT_EQ(decrypted.attributes.mimeType, fileType);
    EXPECT_EQ(decrypted.attributes.receivers, QByteArrayList{"receiver"});
    EXPECT_EQ(decrypted.attributes.attributeFlags, 0x55);
    EXPECT_EQ(decrypted.attributes.chatId, 12);
    EXPECT_EQ(decrypted.attributes.senderMessageId, 99);
    // Success clears the download directory from disk. Tests that use a messageId twice depend on
    // this.
    EXPECT_FALSE(QDir(dir.filePath("down/1001")).exists());
    // The unwrapped key material is cached under the public header hash.
    const CachedPublicHeaderInfo cached = cache->storedHeader(upload->destination.headerHash);
    EXPECT_EQ(cached.key, upload->certificatesInfo.key);
    EXPECT_EQ(cached.aad, upload->certificatesInfo.aad);
    EXPECT_TRUE(cache->calledOnlyOnOwnThread());
}

TEST_F(CryptoTasksTest, FlippedCiphertextByteFailsTheBlockAndAsksForItAgain)
{
    auto upload = makeUpload(fileType, patternTasks(5000), "a.bin");
    ASSERT_EQ(split(upload), MessageSendReceiverApiInterface::Result::Success);
    auto download = makeDownload(upload, 1002);
    const QString blockPath = dir.filePath("down/1002/2");
    QByteArray block = readDiskFileTasks(blockPath);
    // Flips one bit inside the ciphertext: the block is 5032 bytes long and its tag starts at
    // 5016, so byte 100 is well clear of it.
    block[100] = char(block[100] ^ 0x01);
    writeDiskFileTasks(blockPath, block);

    const Decrypted decrypted = decrypt(download);
    EXPECT_EQ(decrypted.result, ResultHashFailed);
    EXPECT_TRUE(decrypted.filePath.isEmpty());
    // The header itself was undamaged, yet none of its text is handed out when the content fails.
    EXPECT_TRUE(decrypted.attributes.text.isEmpty());
    // The damaged block is deleted and its number, 2, is put into workState1, which marks it for
    // another fetch.
    EXPECT_FALSE(QFile::exists(blockPath));
    EXPECT_TRUE(download->workState1.contains(2));
    EXPECT_FALSE(container->fileExist(QStringLiteral("/files/77/a.bin")));
    EXPECT_TRUE(QFile::exists(dir.filePath("down/1002/1"))) << "the headers stay for the fetch of the block";
    EXPECT_TRUE(decryptorTask->lastErrorDetails().contains("decrypt final block failed"));
}

// The joiner's chunks (131072 bytes) and the container's blocks (129440)
// never line up; contents that end inside the container's first write batch,
// just past it and past the next one all come back whole.
TEST_F(CryptoTasksTest, ContentsAcrossTheContainersWriteBatchesJoinBackWhole)
{
    // Both constants repeat sizes used by the code under test and must follow it. A chunk is 1632
    // bytes longer than a container block, so the first chunk ends 1632 bytes into the second
    // block and the offset grows from there.
    constexpr int block = 129440;
    constexpr int chunk = 131072;
    // The sizes come to 1035520, 1164961, 393216 and 3367067 bytes. They cover an exact multiple
    // of the container's block, one byte past a multiple, an exact multiple of the joiner's chunk,
    // and an end just short of a chunk.
    const struct { int size; const char* name; } rows[] = {
        {8 * block, "batch.bin"},
        {9 * block + 1, "past-batch.bin"},
        {3 * chunk, "chunks.bin"},
        {25 * block + chunk - 5, "second-batch.bin"},
    };
    qint64 messageId = 1500;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray content = patternTasks(row.size);
        auto upload = makeUpload(fileType, content, row.name);
        ASSERT_EQ(split(upload), MessageSendReceiverApiInterface::Result::Success);
        auto download = makeDownload(upload, ++messageId);
        const Decrypted decrypted = decrypt(download);
        ASSERT_EQ(decrypted.result, ResultSuccess);
        EXPECT_EQ(decrypted.filePath, QStringLiteral("/files/77/") + QString::fromLatin1(row.name));
        EXPECT_EQ(download->contentSize, row.size);
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data,
        // as EXPECT_EQ would.
        EXPECT_TRUE(readContainerFile(decrypted.filePath) == content);
    }
}

// A container that stops taking blocks after the first few of the join:
// the write fails part-way, and nothing of the target stays behind.
TEST_F(CryptoTasksTest, AWriteFailingPartWayLeavesNoTarget)
{
    // Twelve container blocks, 1553280 bytes, are enough for the join to run into the limit of
    // three further rows set below.
    auto upload = makeUpload(fileType, patternTasks(12 * 129440), "big.bin");
    ASSERT_EQ(split(upload), MessageSendReceiverApiInterface::Result::Success);
    auto download = makeDownload(upload, 1600);
    QSqlDatabase db = container->database();
    // Gives -1 when the query fails, so the check that the count is above 0 also catches a broken
    // query.
    const auto chainRows = [&db] {
        QSqlQuery query(db);
        return query.exec(QStringLiteral("select count(*) from fileChains")) && query.next() ? query.value(0).toInt()
                                                                                              : -1;
    };
    // Counted after the split, when the upload's source already has its rows in the table. This is
    // the level the table must return to after the failed join.
    const int before = chainRows();
    ASSERT_GT(before, 0);
    // Lets three more rows in and refuses the fourth: with 13 rows before, the inserts that find
    // 13, 14 and 15 pass, and the one that finds 16 fails. RAISE(FAIL) stops the statement without
    // rolling back the transaction, so the rows already written stay until the decryptor's own
    // cleanup removes them.
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral(
        "CREATE TRIGGER refuseJoin BEFORE INSERT ON fileChains WHEN (SELECT count(*) FROM fileChains) >= %1 "
        "BEGIN SELECT RAISE(FAIL, 'full'); END").arg(before + 3)));

    const Decrypted decrypted = decrypt(download);
    EXPECT_EQ(decrypted.result, ResultIOFailed);
    EXPECT_TRUE(decrypted.filePath.isEmpty());
    EXPECT_TRUE(decryptorTask->lastErrorDetails().contains("write failed"));
    EXPECT_FALSE(container->fileExist(QStringLiteral("/files/77/big.bin")));
    // An equal count shows that the rows written before the refusal are gone too, and not just the
    // file's name.
    EXPECT_EQ(chainRows(), before);
    // The block itself was sound: it is not asked for again.
    EXPECT_FALSE(download->workState1.contains(2));
}

// A small file stays in memory until the target closes: a container that
// refuses its blocks then fails the close, and that is no finished download.
TEST_F(CryptoTasksTest, ATargetThatCannotBeClosedWholeIsAFailureAndLeavesNoTarget)
{
    auto upload = makeUpload(fileType, patternTasks(5000), "small.bin");
    ASSERT_EQ(split(upload), MessageSendReceiverApiInterface::Result::Success);
    auto download = makeDownload(upload, 1650);
    QSqlDatabase db = container->database();
    // Refuses every new row, so it can be created only after makeUpload() has stored the source,
    // which needs rows of its own.
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral(
        "CREATE TRIGGER refuseClose BEFORE INSERT ON fileChains BEGIN SELECT RAISE(FAIL, 'full'); END")));

    const Decrypted decrypted = decrypt(download);
    EXPECT_EQ(decrypted.result, ResultIOFailed);
    EXPECT_TRUE(decrypted.filePath.isEmpty());
    EXPECT_TRUE(decryptorTask->lastErrorDetails().contains("write failed"));
    EXPECT_FALSE(container->fileExist(QStringLiteral("/files/77/small.bin")));
}

// A file size limit makes the disk full for this process: the content of
// the block fits, its tag (written last, into the file's buffer) does not.
TEST_F(CryptoTasksTest, ADiskThatFillsAtTheBlocksTagFailsTheSplit)
{
    constexpr int size = 20000;
    auto upload = makeUpload(fileType, patternTasks(size), "tagless.bin");
    // By default SIGXFSZ ends the process. While it is ignored, a write past the limit simply
    // fails with an error, which is what the splitter has to notice.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Starting from a copy leaves the hard limit as it was, so the soft limit can be raised back
    // afterwards without special rights.
    rlimit limited = previous;
    // The limit is 20024 bytes. The content and the 16 bytes that are not the tag need 20016 and
    // fit; the tag would take the file to 20032 and does not.
    limited.rlim_cur = size + 16 + 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const MessageSendReceiverApiInterface::Result result = split(upload);
    // Limit and handler apply to the whole process, so both are put back before the checks and
    // before other tests write files.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(result, MessageSendReceiverApiInterface::Result::FileIoError);
    // No block without its tag stays to be sent.
    EXPECT_FALSE(QFile::exists(upload->blocksDirectory + QStringLiteral("/2")));
}

TEST_F(CryptoTasksTest, SenderChosenNamesLandAsSafeNamesInsideTheChatDirectory)
{
    // The part after the last slash or backslash is kept: "../../x" gives "x". A name that is
    // empty, is just "..", or holds a line break is replaced by "file_" and the messageId, here
    // file_1100.
    const struct { const char* name; const char* expected; } rows[] = {
        {"../../x", "/files/77/x"},
        {"a/b", "/files/77/b"},
        {"..\\..\\evil.exe", "/files/77/evil.exe"},
        {"..", "/files/77/file_1100"},
        {"bad\nname", "/files/77/file_1100"},
        {"", "/files/77/file_1100"},
    };
    for (const auto& row : rows) {
        auto upload = makeUpload(fileType, "content", row.name);
        ASSERT_EQ(split(upload), MessageSendReceiverApiInterface::Result::Success) << row.name;
        auto download = makeDownload(upload, 1100);
        const Decrypted decrypted = decrypt(download);
        ASSERT_EQ(decrypted.result, ResultSuccess) << row.name;
        EXPECT_EQ(decrypted.filePath, QString::fromLatin1(row.expected)) << row.name;
        EXPECT_EQ(readContainerFile(decrypted.filePath), QByteArray("content")) << row.name;
        // Frees the name for the next row. Three rows expect file_1100, and a name still taken
        // would get a number added.
        container->removeFile(decrypted.filePath);
    }
}

TEST_F(CryptoTasksTest, TheRequestersNameAndResizesDirectoryStayInsideTheChatDirectory)
{
    // Split once and shared by all rows, since each makeDownload() takes fresh copies of the
    // blocks.
    auto upload = makeUpload(fileType, "resized", "photo.jpg");
    ASSERT_EQ(split(upload), MessageSendReceiverApiInterface::Result::Success);
    const struct
    {
        const char* name;
        const char* subdirectory;
        const char* expected;
    } rows[] = {
        {"photos.jpg", "/.resizes", "/files/77/.resizes/photos.jpg"},
        {"../x.jpg", "/.resizes", "/files/77/.resizes/x.jpg"},
        {"../../../x.jpg", "", "/files/77/x.jpg"},
        {"..", "/.resizes", "/files/77/.resizes/file_1150"},
        {"", "", "/files/77/photo.jpg"},
        // Only the resizes' sub-directory exists: anything else writes into the chat's own.
        {"y.jpg", "/../../y", "/files/77/y.jpg"},
        {"y.jpg", "/.resizes/../..", "/files/77/y.jpg"},
        {"y.jpg", "..", "/files/77/y.jpg"},
        {"y.jpg", "/other", "/files/77/y.jpg"},
    };
    for (const auto& row : rows) {
        auto download = makeDownload(upload, 1150);
        // The requester's name wins over the sender's "photo.jpg" unless it is empty. A name that
        // is present but unusable, such as "..", becomes file_1150 and does not fall back to the
        // sender's.
        download->extraText1 = QString::fromLatin1(row.name);
        // Only the exact text "/.resizes" selects a sub-directory. "/.resizes/../.." starts the
        // same way but still ends up in the chat's own directory.
        download->extraText2 = QString::fromLatin1(row.subdirectory);
        const Decrypted decrypted = decrypt(download);
        ASSERT_EQ(decrypted.result, ResultSuccess) << row.name << " in " << row.subdirectory;
        EXPECT_EQ(decrypted.filePath, QString::fromLatin1(row.expected)) << row.name << " in " << row.subdirectory;
        EXPECT_EQ(readContainerFile(decrypted.filePath), QByteArray("resized")) << row.name;
        // Four rows expect "/files/77/y.jpg", so each result has to go before the next row runs.
        container->removeFile(decrypted.filePath);
    }
    // Directories must not appear either: "/files/77" followed by "/../../y" would resolve to
    // "/y".
    EXPECT_FALSE(container->pathExist(QStringLiteral("/y")));
    EXPECT_FALSE(container->pathExist(QStringLiteral("/files/other")));
    EXPECT_FALSE(container->pathExist(QStringLiteral("/files/77/other")));
}

TEST_F(CryptoTasksTest, ADownloadNamedLikeAFileOfTheChatLeavesThatFileAlone)
{
    // The chat's directory already holds a file of that name (one sent from
    // here, or another member's download).
    container->makePath(QStringLiteral("/files/77"));
    {
        auto held = container->openFile(QStringLiteral("/files/77/photo.jpg"));
        ASSERT_EQ(held->open(CoreApi::FileOpenMode::Write), CoreApi::FileOpStatus::Ok);
        ASSERT_EQ(held->write("mine"), CoreApi::FileOpStatus::Ok);
        held->close();
    }
    auto upload = makeUpload(fileType, "theirs", "photo.jpg");
    ASSERT_EQ(split(upload), MessageSendReceiverApiInterface::Result::Success);

    const Decrypted decrypted = decrypt(makeDownload(upload, 1160));
    ASSERT_EQ(decrypted.result, ResultSuccess);
    // The number goes in front of the extension, so the file keeps its type.
    EXPECT_EQ(decrypted.filePath, QStringLiteral("/files/77/photo(1).jpg"));
    EXPECT_EQ(readContainerFile(decrypted.filePath), QByteArray("theirs"));
    EXPECT_EQ(readContainerFile(QStringLiteral("/files/77/photo.jpg")), QByteArray("mine"));

    // A download that fails takes only its own target away.
    auto tampered = makeDownload(upload, 1161);
    const QString blockPath = dir.filePath("down/1161/2");
    QByteArray block = readDiskFileTasks(blockPath);
    // The content is 6 bytes and the block 38, so byte 18 exists and lies ahead of the tag, which
    // starts at 22.
    ASSERT_GT(block.size(), 18);
    block[18] = char(block[18] ^ 0x01);
    writeDiskFileTasks(blockPath, block);
    EXPECT_EQ(decrypt(tampered).result, ResultHashFailed);
    // The failed download had the same name as two finished files, so cleaning up by the wanted
    // name and not by the actual target would remove one of them.
    EXPECT_EQ(readContainerFile(QStringLiteral("/files/77/photo.jpg")), QByteArray("mine"));
    EXPECT_EQ(readContainerFile(QStringLiteral("/files/77/photo(1).jpg")), QByteArray("theirs"));
}

TEST_F(CryptoTasksTest, TextMessagesAndEmptySourcesGiveTheirBlocks)
{
    // A text message gives just the two headers: no block "2", a blocksCount of 0 and no content
    // hash.
    auto text = makeUpload("com.zorvek.textmessage", QByteArray(), QByteArray());
    ASSERT_EQ(split(text), MessageSendReceiverApiInterface::Result::Success);
    EXPECT_TRUE(QFile::exists(text->blocksDirectory + "/0"));
    EXPECT_TRUE(QFile::exists(text->blocksDirectory + "/1"));
    EXPECT_FALSE(QFile::exists(text->blocksDirectory + "/2"));
    EXPECT_EQ(text->blocksCount, 0);
    EXPECT_TRUE(text->contentHash.isEmpty());
    const QByteArray header = readDiskFileTasks(text->blocksDirectory + "/1");
    // Without a content block only the header's tag goes into the id.
    EXPECT_EQ(text->contentId, xorTasks(QByteArray(16, '\0'), header.right(16)));
    const Decrypted textRead = decrypt(makeDownload(text, 1200));
    EXPECT_EQ(textRead.result, ResultSuccess);
    EXPECT_TRUE(textRead.filePath.isEmpty());
    EXPECT_EQ(textRead.attributes.text, QByteArray("hello there"));

    auto empty = makeUpload(fileType, QByteArray(), "empty.txt");
    ASSERT_EQ(split(empty), MessageSendReceiverApiInterface::Result::Success);
    // An empty source still gets a block "2" of 32 bytes with no content in it, although
    // blocksCount stays 0.
    EXPECT_EQ(readDiskFileTasks(empty->blocksDirectory + "/2").size(), 32);
    EXPECT_EQ(empty->blocksCount, 0);
    EXPECT_EQ(empty->fileSize, 0);

    // The empty file's block is tag-checked too: a user-asked download reads
    // block "2" (blocksCount 1) and a changed tag fails it.
    auto download = makeDownload(empty, 1201);
    // makeDownload() took 0 and false from the upload. Both are overridden here so that the
    // decryptor reads the block and creates the empty file.
    download->blocksCount = 1;
    download->isFileTransfer = true;
    const Decrypted emptyRead = decrypt(download);
    ASSERT_EQ(emptyRead.result, ResultSuccess);
    EXPECT_EQ(readContainerFile(emptyRead.filePath), QByteArray(""));

    auto tampered = makeDownload(empty, 1202);
    tampered->blocksCount = 1;
    tampered->isFileTransfer = true;
    QByteArray block = readDiskFileTasks(dir.filePath("down/1202/2"));
    // Byte 31 is the last byte of the 32-byte block and so belongs to the tag.
    block[31] = char(block[31] ^ 0x01);
    writeDiskFileTasks(dir.filePath("down/1202/2"), block);
    EXPECT_EQ(decrypt(tampered).result, ResultHashFailed);
}

TEST_F(CryptoTasksTest, CachedKeyReadsWithoutThePublicHeaderAndNeitherAsksForIt)
{
    auto upload = makeUpload("com.zorvek.textmessage", QByteArray(), QByteArray());
    ASSERT_EQ(split(upload), MessageSendReceiverApiInterface::Result::Success);

    auto missing = makeDownload(upload, 1300, false);
    // With the hash cleared and block "0" left out, the decryptor can learn the hash only from the
    // start of block "1". The checks below expect it to be written back, along with a request for
    // block 0.
    missing->headerHash.clear();
    EXPECT_EQ(decrypt(missing).result, ResultUnencryptedHeaderNeedLoaded);
    EXPECT_EQ(missing->headerHash, upload->destination.headerHash);
    EXPECT_TRUE(missing->workState1.contains(0));

    CachedPublicHeaderInfo info;
    info.headerHash = upload->destination.headerHash;
    info.key = upload->certificatesInfo.key;
    info.aad = upload->certificatesInfo.aad;
    // Any value but 0 would do here; an entry with a timeStamp of 0 counts as incomplete, as the
    // last case below shows.
    info.timeStamp = 1;
    ASSERT_TRUE(cache->updatePublicHeaderInfo(info));
    const Decrypted cached = decrypt(makeDownload(upload, 1301, false));
    EXPECT_EQ(cached.result, ResultSuccess);
    EXPECT_EQ(cached.attributes.text, QByteArray("hello there"));

    // The entry the queue found as it took the download reads the header
    // without asking the cache again; one for another header, or incomplete, is not used.
    ASSERT_TRUE(cache->clearAllInCache());
    // The cache is empty from here on, so a key can come only from takenHeaderInfo. Each variant
    // spoils one field: the hash of a different header, or a missing timeStamp.
    CachedPublicHeaderInfo other = info;
    other.headerHash = QByteArray(32, 'o');
    CachedPublicHeaderInfo incomplete = info;
    incomplete.timeStamp = 0;
    struct Case
    {
        const char* name;
        CachedPublicHeaderInfo taken;
        ParseResult result;
        // How often the decryptor is expected to ask the cache: not at all with a usable entry,
        // once when it has to fall back.
        int lookups;
    };
    const Case cases[] = {
        {"taken entry", info, ResultSuccess, 0},
        {"entry of another header", other, ResultUnencryptedHeaderNeedLoaded, 1},
        {"incomplete entry", incomplete, ResultUnencryptedHeaderNeedLoaded, 1},
    };
    qint64 messageId = 1302;
    for (const Case& c : cases) {
        auto download = makeDownload(upload, messageId++, false);
        download->takenHeaderInfo = c.taken;
        // The counter keeps running across cases, so the difference is what counts.
        const int before = cache->headerLookups.load();
        const Decrypted read = decrypt(download);
        EXPECT_EQ(read.result, c.result) << c.name;
        EXPECT_EQ(cache->headerLookups.load() - before, c.lookups) << c.name;
        if (c.result == ResultSuccess) {
            EXPECT_EQ(read.attributes.text, QByteArray("hello there")) << c.name;
        }
    }
}

TEST_F(CryptoTasksTest, ReaddressingKeepsTheEncryptedBodyAndTheContent)
{
    auto upload = makeUpload(fileType, patternTasks(1000), "r.bin");
    ASSERT_EQ(split(upload), MessageSendReceiverApiInterface::Result::Success);
    const QByteArray header = readDiskFileTasks(upload->blocksDirectory + "/1");
    const QByteArray block = readDiskFileTasks(upload->blocksDirectory + "/2");
    const QByteArray oldHash = upload->destination.headerHash;

    // A new receiver device: a new public header for the same key and aad.
    TestCertificates::KeyPtr otherKey = TestCertificates::makeEcKey();
    TestCertificates::CertPtr other = TestCertificates::makeCertificate(otherKey.get(), {});
    upload->certificatesInfo.knownCertificates.append(TestCertificates::toPem(other.get()));
    // Called directly on the test thread, which is fine as the earlier split has finished and
    // nothing else is using the upload. It renews the header in memory; reencryptFileBlocks()
    // below brings the files into line.
    ASSERT_TRUE(MessageEncryptorTask::prepareNewPublicHeader(upload));
    // The second byte is 3, matching the three certificates now involved: the sender's, the first
    // receiver's and the new one.
    EXPECT_EQ(upload->certificatesInfo.encodedPublicHeader.left(2), QByteArray::fromHex("8003"));

    CrossThreadSpy spy(encryptorTask.get(), &MessageEncryptorTask::reencryptFinished);
    QMetaObject::invokeMethod(encryptorTask.get(), [this, upload] { encryptorTask->reencryptFileBlocks(upload); },
                              Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() > 0; }, 20000));
    EXPECT_EQ(spy.at(0).at(0).value<MessageSendReceiverApiInterface::Result>(), MessageSendReceiverApiInterface::Result::Success);
    const QByteArray rewritten = readDiskFileTasks(upload->blocksDirectory + "/1");
    EXPECT_NE(upload->destination.headerHash, oldHash);
    EXPECT_EQ(rewritten.left(32), upload->destination.headerHash);
    // Only the leading 32-byte hash of block "1" changes. The rest, tag included, stays byte for
    // byte the same, so readdressing does not encrypt the body or the content again.
    EXPECT_EQ(rewritten.mid(32), header.mid(32));
    EXPECT_EQ(readDiskFileTasks(upload->blocksDirectory + "/2"), block);
    // The first receiver can still read the message through the new public header.
    EXPECT_EQ(decrypt(makeDownload(upload, 1400)).result, ResultSuccess);
}

TEST_F(CryptoTasksTest, NoSignalOnceTheContainerIsGone)
{
    auto upload = makeUpload("com.zorvek.textmessage", QByteArray(), QByteArray());
    CrossThreadSpy spy(encryptorTask.get(), &MessageEncryptorTask::callbackSplitResult);
    // Drops the fixture's reference. For the container to be gone at this point, the tasks must
    // not keep it alive themselves.
    container.reset();
    QMetaObject::invokeMethod(encryptorTask.get(), [this, upload] { encryptorTask->splitFileIntoBlocks(upload); },
                              Qt::QueuedConnection);
    // A later call on the same thread returns once the first one has run.
    ASSERT_TRUE(invokeBlockingQueued(decryptorTask.get(), [] {}));
    // The blocking call above works as a barrier: the split has already run, so a count of 0 means
    // no signal was sent, not that one is still on its way.
    EXPECT_EQ(spy.count(), 0);
}

}  // namespace
