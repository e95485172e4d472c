// Splitting a message's content into its encrypted block and joining it back,
// for 1 MiB and 100 MiB, beside the ceiling of the same work done with OpenSSL
// alone: AES-256-GCM over the bytes in the splitter's chunks and SHA-256 over
// the ciphertext, measured in the same run. The splitter reads its source from
// the crypto container and the joiner writes its target there, so both also
// pay the container's own encryption.

#include "ratioreporter.h"

#include "core/api/messages/crypto/filesjoiner.h"
#include "core/api/messages/crypto/filesplitter.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/utils/certificateutils.h"
#include "support/fakecachedcertificatesstorage.h"
#include "support/testcertificates.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <atomic>
#include <memory>

namespace {

using namespace CoreApi::ApiV2;

// Everything the split and join benchmarks share. The splitter gets the certificate through the
// upload, the joiner gets the matching private key through ownKeys, so blocks written by one can
// be opened by the other.
struct BlocksBenchEnvironment
{
    BlocksBenchEnvironment()
    {
        container = std::make_shared<CoreApi::CryptoContainer>(nullptr, nullptr, dir.filePath("container.bin"));
        container->createContainer(dir.filePath("container.bin"), QStringLiteral("bench"), 1048576);
        cache = std::make_shared<FakeCachedCertificatesStorage>();
        key = TestCertificates::makeEcKey();
        TestCertificates::CertificateFields fields;
        fields.subjectSerialNumber = "1";
        certificate = TestCertificates::makeCertificate(key.get(), fields);
        // The private key is filed under the subject key id of its own certificate. Replacing the
        // key or the certificate alone would leave the joiner without the key for the blocks.
        ownKeys.insert(CertificateUtils::subjectKeyId(certificate.get()), TestCertificates::privateKeyPem(key.get()));
        container->makePath(QStringLiteral("/bench"));
    }

    std::shared_ptr<PendingUpload> upload(qint64 size)
    {
        const QString source = QStringLiteral("/bench/source") + QString::number(size);
        // The source is written once for each size and reused by later calls, which keeps the slow
        // fill out of every run but the first. The fixed seed gives the same bytes each time the
        // program runs.
        if (!container->fileExist(source)) {
            auto file = container->openFile(source);
            file->open(CoreApi::FileOpenMode::Write);
            QByteArray chunk(FileSplitter::kChunkSize, Qt::Uninitialized);
            QRandomGenerator generator(1);
            for (qint64 written = 0; written < size; written += chunk.size()) {
                for (int i = 0; i < chunk.size(); ++i)
                    chunk[i] = char(generator.generate());
                // The last write is cut to what is left: a size of two and a half chunks gives two
                // full writes and one of half a chunk, so the file is exactly size bytes long.
                file->write(chunk.left(static_cast<int>(qMin<qint64>(chunk.size(), size - written))));
            }
            file->close();
        }
        auto pending = std::make_shared<PendingUpload>();
        pending->sourcePath = source;
        // The directory depends on the size alone, so all uploads of one size write their blocks
        // to the same place.
        pending->blocksDirectory = dir.filePath("up/") + QString::number(size);
        pending->meta.mimeType = "com.zorvek.filemessage";
        pending->meta.contentFileName = "bench.bin";
        pending->destination.ownCertificates = {TestCertificates::toPem(certificate.get())};
        return pending;
    }

    // First member, hence destroyed last: the container's file lies inside, and the container has
    // to be released before the directory is deleted.
    QTemporaryDir dir;
    std::shared_ptr<CoreApi::CryptoContainer> container;
    std::shared_ptr<FakeCachedCertificatesStorage> cache;
    TestCertificates::KeyPtr key;
    TestCertificates::CertPtr certificate;
    OwnEcKeys ownKeys;
};

// Built on the first call, which comes from a benchmark body ahead of its timed loop. By then main
// has created the application object, and the set-up is not counted in any result.
BlocksBenchEnvironment& blocksBenchEnvironment()
{
    static BlocksBenchEnvironment environment;
    return environment;
}

bool splitOnce(BlocksBenchEnvironment& environment, const std::shared_ptr<PendingUpload>& upload)
{
    // The splitter takes a stop flag by reference. This one stays false, so a split is never cut
    // short.
    static const std::atomic_bool notStopped{false};
    FileSplitter splitter(environment.container, upload, false);
    // The three steps run in this order, and the first that fails ends the chain, so the body is
    // not split after a failed header.
    return splitter.writePublicHeader() && splitter.makeEncryptedHeader() && splitter.splitFile(notStopped);
}

void BM_Split(benchmark::State& state)
{
    BlocksBenchEnvironment& environment = blocksBenchEnvironment();
    auto upload = environment.upload(state.range(0));
    for (auto _ : state) {
        // One upload object serves all iterations, so its certificate data is reset before each
        // split and nothing carries over from the one before.
        upload->certificatesInfo = CertificatesInfo();
        upload->certificatesInfo.knownCertificates.clear();
        if (!splitOnce(environment, upload)) {
            state.SkipWithError("split failed");
            // SkipWithError only marks the run as failed; a range-for loop over the state has to
            // be left explicitly.
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Join(benchmark::State& state)
{
    BlocksBenchEnvironment& environment = blocksBenchEnvironment();
    auto upload = environment.upload(state.range(0));
    // A single split ahead of the loop supplies the blocks that every iteration joins.
    if (!splitOnce(environment, upload)) {
        state.SkipWithError("split failed");
        return;
    }
    const QString base = environment.dir.filePath("down");
    QDir().mkpath(base);
    // The block directory of message 1 is the upload's, moved in place.
    QDir().rename(upload->blocksDirectory, base + QStringLiteral("/1"));
    static const std::atomic_bool notStopped{false};
    for (auto _ : state) {
        auto download = std::make_shared<FileForDeviceExInternal2>();
        // Has to equal the name of the directory the blocks were moved to, "1" under base.
        download->messageId = 1;
        download->targetId = state.range(0);
        download->blocksCount = 1;
        download->originalBlocksCount = 0;  // keep the blocks for the next run
        download->isFileTransfer = true;
        FilesJoiner joiner(environment.container, download, environment.ownKeys, QString(), base,
                           QStringLiteral("/joined"), environment.cache);
        // The headers are parsed before the body, and a failure there keeps parseBody from running
        // at all.
        if (joiner.parseHeaders() != ResultSuccess || joiner.parseBody(notStopped) != ResultSuccess) {
            state.SkipWithError("join failed");
            break;
        }
        // Removing the joined file is the run's own clean-up, not the join:
        // it frees every page of the file again, which costs about as much.
        state.PauseTiming();
        environment.container->removeFile(joiner.resultPath());
        state.ResumeTiming();
    }
    // The library may call this function several times while it settles the number of iterations,
    // and again for the next size. The rename above cannot move onto a directory that still has
    // files in it, so "1" must be gone by then.
    QDir(base).removeRecursively();
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The same GCM and SHA-256 work on memory, in the splitter's chunk size.
void BM_OpensslGcmSha256(benchmark::State& state)
{
    const qint64 size = state.range(0);
    QByteArray chunk(FileSplitter::kChunkSize, 'p');
    QByteArray out(FileSplitter::kChunkSize, Qt::Uninitialized);
    const unsigned char key[32] = {1};
    const unsigned char iv[16] = {2};
    const unsigned char aad[16] = {3};
    // The cipher context is allocated once and set up afresh in each iteration, while the hash
    // context is made anew each time.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        EVP_MD_CTX* hash = EVP_MD_CTX_new();
        EVP_DigestInit_ex(hash, EVP_sha256(), nullptr);
        int length = 0;
        // Three steps in a fixed order: choose the cipher without a key, set the IV length, then
        // give key and IV. GCM expects 12 bytes by default, so without the middle step only the
        // first 12 of the 16 would be used.
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 16, nullptr);
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, key, iv);
        // A null output buffer marks the 16 bytes as additional data: they are authenticated but
        // produce no ciphertext.
        EVP_EncryptUpdate(ctx, nullptr, &length, aad, 16);
        for (qint64 done = 0; done < size; done += chunk.size()) {
            const int n = static_cast<int>(qMin<qint64>(chunk.size(), size - done));
            EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
                              reinterpret_cast<const unsigned char*>(chunk.constData()), n);
            // GCM turns n bytes into n bytes, so length equals n here and the hash covers the
            // whole ciphertext, chunk by chunk.
            EVP_DigestUpdate(hash, out.constData(), static_cast<size_t>(length));
        }
        unsigned char tag[16];
        // GCM has no padding, so this writes no further ciphertext; it completes the tag inside
        // the context, which belongs to the work being timed.
        EVP_EncryptFinal_ex(ctx, tag, &length);
        unsigned char digest[32];
        unsigned int digestLength = 0;
        EVP_DigestFinal_ex(hash, digest, &digestLength);
        EVP_MD_CTX_free(hash);
        // Keeps the optimiser from treating the digest as an unused result.
        benchmark::DoNotOptimize(digest);
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(state.iterations() * size);
}

// The sizes come to 1048576 and 104857600 bytes. They and the minimum time become part of each
// benchmark's name, which main spells out to find the results, so a change here needs the same
// change there.
void blockSizesBench(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(1 << 20)->Arg(100 << 20)->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

BENCHMARK(BM_Split)->Apply(blockSizesBench);
BENCHMARK(BM_Join)->Apply(blockSizesBench);
BENCHMARK(BM_OpensslGcmSha256)->Apply(blockSizesBench);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Share of the ceiling: reference time / measured time (goal: 0.7 or more).
    for (const char* size : {"1048576", "104857600"}) {
        // Gives for instance "BM_OpensslGcmSha256/1048576/min_time:0.500", which must match the
        // reported name to the letter.
        const std::string reference = std::string("BM_OpensslGcmSha256/") + size + "/min_time:0.500";
        for (const char* name : {"BM_Split/", "BM_Join/"}) {
            const std::string measured = std::string(name) + size + "/min_time:0.500";
            const auto m = reporter.times().find(measured);
            const auto r = reporter.times().find(reference);
            // A pair is skipped when either benchmark was filtered out or has no time. A reference
            // of 60 ms against a measured 80 ms prints 0.75, which meets the goal.
            if (m != reporter.times().end() && r != reporter.times().end() && m->second > 0)
                std::printf("%s of the OpenSSL ceiling: %.2f\n", measured.c_str(), r->second / m->second);
        }
    }
    return 0;
}
