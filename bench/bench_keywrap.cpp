// Wrapping and unwrapping of message key material for one P-256 certificate,
// beside a plain P-256 agreement: in process (EVP_PKEY_derive) and as
// `openssl speed ecdhp256` reports it, both in the same run. A wrap and an
// unwrap each cost one scalar multiplication, so their ceiling is the
// agreement's rate.

#include "ratioreporter.h"

#include "core/utils/zrvecdh.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The wrap and unwrap benchmarks each build a WrapSetup of their own before their loop: a
// self-signed recipient certificate, an ephemeral key made for it, and the curve point decoded
// from the octets that come with that key. Wrapping works from the certificate and the ephemeral
// key, unwrapping from the recipient's private key and the point. A third benchmark times a bare
// derive between two fresh keys. After the runs main starts the openssl tool and prints each rate
// beside the tool's figure, then the ratios to the derive.
EVP_PKEY* newP256KeyBench()
{
    return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "prime256v1");
}

// The certificate takes its own reference to the key, so the caller still frees both. Signing
// comes last because the signature covers the fields set before it. The validity runs from now for
// 3600 seconds, one hour.
X509* selfSignedBench(EVP_PKEY* key)
{
    X509* certificate = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_sign(certificate, key, EVP_sha256());
    return certificate;
}

// Owns its handles and frees them in the destructor. peerKey is kept beside the certificate
// because the certificate carries just the public half, and unwrapping needs the private one.
struct WrapSetup
{
    WrapSetup()
    {
        peerKey = newP256KeyBench();
        peer = selfSignedBench(peerKey);
        ephemeral = EVP_PKEY_new();
        unsigned char* octets = nullptr;
        size_t length = 0;
        // Fills the empty key made above and hands back allocated octets, which are needed until
        // the point has been built from them and are then freed.
        ZRV_ECDH_make_ephimeral_key(peer, ephemeral, &octets, &length);
        group = ecdhKeyCurve(peerKey);
        point = EC_POINT_new(group);
        ecdhOctetsToPoint(octets, length, group, point);
        OPENSSL_free(octets);
        std::memset(material, 0x5a, sizeof material);
    }
    ~WrapSetup()
    {
        EC_POINT_free(point);
        EC_GROUP_free(group);
        EVP_PKEY_free(ephemeral);
        X509_free(peer);
        EVP_PKEY_free(peerKey);
    }

    EVP_PKEY* peerKey = nullptr;
    X509* peer = nullptr;
    EVP_PKEY* ephemeral = nullptr;
    EC_GROUP* group = nullptr;
    EC_POINT* point = nullptr;
    unsigned char material[kZrvEcdhKeyMaterialSize];
};

void BM_Wrap(benchmark::State& state)
{
    WrapSetup setup;
    for (auto _ : state) {
        // A fresh entry is allocated by each wrap and released in the same round, so memory does
        // not grow; the release is part of the measured time.
        unsigned char* entry = nullptr;
        size_t length = 0;
        if (ZRV_ECDH_encrypt_internal(setup.peer, setup.ephemeral, EVP_sha512(), setup.material, sizeof setup.material,
                                      &entry, &length)
            != ZRV_ECDH_OK) {
            state.SkipWithError("wrap failed");
            break;
        }
        OPENSSL_free(entry);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Unwrap(benchmark::State& state)
{
    WrapSetup setup;
    unsigned char* entry = nullptr;
    size_t entryLength = 0;
    ZRV_ECDH_encrypt_internal(setup.peer, setup.ephemeral, EVP_sha512(), setup.material, sizeof setup.material, &entry,
                              &entryLength);
    for (auto _ : state) {
        unsigned char out[kZrvEcdhKeyMaterialSize];
        // The length goes in by address and the call may change it, so each round starts again
        // from the full buffer size.
        size_t length = sizeof out;
        if (ZRV_ECDH_decrypt_internal(setup.peerKey, setup.point, EVP_sha512(), entry, entryLength, out, &length)
            != ZRV_ECDH_OK) {
            state.SkipWithError("unwrap failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    OPENSSL_free(entry);
    state.SetItemsProcessed(state.iterations());
}

void BM_OpensslDerive(benchmark::State& state)
{
    EVP_PKEY* own = newP256KeyBench();
    EVP_PKEY* peer = newP256KeyBench();
    for (auto _ : state) {
        // The context is created and freed inside the loop, so its set-up counts in the time along
        // with the scalar multiplication. The keys are made once outside.
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(own, nullptr);
        // A P-256 shared secret is the x coordinate of a point, 256 bits or 32 bytes.
        unsigned char secret[32];
        size_t length = sizeof secret;
        EVP_PKEY_derive_init(ctx);
        EVP_PKEY_derive_set_peer(ctx, peer);
        EVP_PKEY_derive(ctx, secret, &length);
        EVP_PKEY_CTX_free(ctx);
        benchmark::DoNotOptimize(secret);
    }
    EVP_PKEY_free(peer);
    EVP_PKEY_free(own);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Wrap);
BENCHMARK(BM_Unwrap);
BENCHMARK(BM_OpensslDerive);

// Operations per second of `openssl speed ecdhp256`; 0 when it cannot be run.
double opensslSpeedEcdhP256()
{
    // The command runs through the shell with its error output dropped. If the tool is missing the
    // pipe still opens but yields no matching line, and the rate stays 0.
    FILE* pipe = popen("openssl speed -seconds 2 ecdhp256 2>/dev/null", "r");
    if (!pipe)
        return 0;
    double rate = 0;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        const char* found = std::strstr(line, "ecdh (nistp256)");
        double seconds = 0;
        // Reads the two numbers after the label: "0.0001s 20000.0" gives 0.0001 seconds and a rate
        // of 20000. A labelled line that does not parse sets the rate back to 0; lines without the
        // label leave it alone.
        if (found && std::sscanf(found + std::strlen("ecdh (nistp256)"), "%lfs %lf", &seconds, &rate) != 2)
            rate = 0;
    }
    pclose(pipe);
    return rate;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Run after the benchmarks, so that the tool does not compete with them for the processor.
    const double speed = opensslSpeedEcdhP256();
    const auto& times = reporter.times();
    const auto perSecond = [&](const char* name) {
        const auto found = times.find(name);
        // The times are taken as nanoseconds per operation: 50,000 ns gives 20,000 op/s. A
        // benchmark left out by a filter has no entry and gives 0 instead of a division by zero.
        return found == times.end() || found->second <= 0 ? 0.0 : 1e9 / found->second;
    };
    std::printf("openssl speed ecdhp256: %.0f op/s\n", speed);
    for (const char* name : {"BM_Wrap", "BM_Unwrap", "BM_OpensslDerive"}) {
        const double rate = perSecond(name);
        std::printf("%s: %.0f op/s", name, rate);
        // Without a figure from the tool the share is left out, which also avoids dividing by 0.
        if (speed > 0)
            std::printf(", %.2f of openssl speed", rate / speed);
        std::printf("\n");
    }
    reporter.printRatio("BM_Wrap", "BM_OpensslDerive");
    reporter.printRatio("BM_Unwrap", "BM_OpensslDerive");
    return 0;
}
