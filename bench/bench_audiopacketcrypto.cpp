// Encrypting and decrypting 160-byte audio frames with the packet cipher,
// beside OpenSSL's AES-256-OFB on one context with a per-packet IV, in the
// same run. Goal: at most 1.3 times the reference and more than 100000
// packets a second on one core (a call needs 50).

#include "ratioreporter.h"

#include "core/network/calls/audiopacketcrypto.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kFrame = 160;

QByteArray benchKey() { return QByteArray(32, '\x5a'); }
QByteArray benchIv() { return QByteArray(16, '\x3c'); }

template <bool Encrypt>
void audioPacketBench(benchmark::State& state)
{
    AudioPacketCrypto crypto;
    if (Encrypt)
        crypto.initEncrypt(benchKey(), benchIv());
    else
        crypto.initDecrypt(benchKey(), benchIv());
    const QByteArray frame(kFrame, '\x11');
    quint32 n = 0;
    for (auto _ : state) {
        QByteArray packet = Encrypt ? crypto.encrypt(frame, n++) : crypto.decrypt(frame, n++);
        benchmark::DoNotOptimize(packet.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_AudioPacketEncrypt(benchmark::State& state) { audioPacketBench<true>(state); }
void BM_AudioPacketDecrypt(benchmark::State& state) { audioPacketBench<false>(state); }

// The reference: one context keyed once, each packet its own IV, written
// into a buffer the caller already holds.
void BM_OpensslOfbReference(benchmark::State& state)
{
    const QByteArray key = benchKey();
    const QByteArray baseIv = benchIv();
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, EVP_aes_256_ofb(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                       nullptr);
    unsigned char frame[kFrame];
    unsigned char output[kFrame];
    std::memset(frame, 0x11, sizeof frame);
    quint32 n = 0;
    for (auto _ : state) {
        unsigned char iv[16];
        std::memcpy(iv, baseIv.constData(), sizeof iv);
        for (int i = 0; i < 4; ++i)
            iv[i] ^= static_cast<unsigned char>(n >> (8 * i));
        ++n;
        int written = 0;
        EVP_EncryptInit_ex(context, nullptr, nullptr, nullptr, iv);
        EVP_EncryptUpdate(context, output, &written, frame, kFrame);
        benchmark::DoNotOptimize(output);
    }
    EVP_CIPHER_CTX_free(context);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_AudioPacketEncrypt);
BENCHMARK(BM_AudioPacketDecrypt);
BENCHMARK(BM_OpensslOfbReference);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_AudioPacketEncrypt", "BM_OpensslOfbReference");
    reporter.printRatio("BM_AudioPacketDecrypt", "BM_OpensslOfbReference");
    const auto& times = reporter.times();
    for (const char* name : {"BM_AudioPacketEncrypt", "BM_AudioPacketDecrypt"}) {
        const auto found = times.find(name);
        if (found != times.end() && found->second > 0)
            std::printf("%s: %.0f packets/s\n", name, 1e9 / found->second);
    }
    return 0;
}
