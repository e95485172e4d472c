// What handing database blocks from one thread to another costs on this
// machine, beside one thread doing all of it, as the encrypting layer's read
// ahead does: 64 KiB windows of 16 blocks are copied in (as a read from the
// file does), decrypted with AES-256-XTS block by block, and copied out block
// by block. With two threads the second decrypts each window while the first
// copies the window before it out. Each round passes 100 MiB after a pause,
// in which a virtual machine's host may place the two threads' CPUs anew;
// every round is printed, since the spread is the point.
//
// BENCH_CPUS=a,b pins the first thread to CPU a and the second to CPU b.
#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kBlock = 4096;
constexpr int kBlocksPerWindow = 16;
constexpr int kWindow = kBlock * kBlocksPerWindow;
constexpr int kWindowsPerRound = 100 * 1024 * 1024 / kWindow;
constexpr auto kPause = std::chrono::milliseconds(200);

void pinTo(int cpu)
{
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// CPU `which` (0 or 1) of BENCH_CPUS, or -1.
int pinnedCpu(int which)
{
    const char* cpus = std::getenv("BENCH_CPUS");
    if (!cpus)
        return -1;
    const char* comma = std::strchr(cpus, ',');
    if (which == 0)
        return std::atoi(cpus);
    return comma ? std::atoi(comma + 1) : -1;
}

struct Cipher
{
    Cipher()
        : context(EVP_CIPHER_CTX_new())
    {
        unsigned char key[64];
        for (int i = 0; i < 64; ++i)
            key[i] = static_cast<unsigned char>(i * 7 + 1);
        EVP_CipherInit_ex(context, EVP_aes_256_xts(), nullptr, key, nullptr, 0);
    }
    ~Cipher() { EVP_CIPHER_CTX_free(context); }

    void decryptWindow(const unsigned char* in, unsigned char* out, int window)
    {
        unsigned char tweak[16] = {};
        for (int k = 0; k < kBlocksPerWindow; ++k) {
            std::memcpy(tweak, &window, sizeof window);
            tweak[8] = static_cast<unsigned char>(k);
            int written = 0;
            EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, tweak, -1);
            EVP_CipherUpdate(context, out + kBlock * k, &written, in + kBlock * k, kBlock);
        }
    }

    EVP_CIPHER_CTX* context;
};

struct Buffers
{
    // The file's bytes, the caller's blocks, and two windows (read and
    // decrypted) as the layer keeps them.
    std::vector<unsigned char> source = std::vector<unsigned char>(kWindow * 16, 0x5a);
    std::vector<unsigned char> caller = std::vector<unsigned char>(kBlock * 32);
    std::vector<unsigned char> raw[2] = {std::vector<unsigned char>(kWindow), std::vector<unsigned char>(kWindow)};
    std::vector<unsigned char> clear[2] = {std::vector<unsigned char>(kWindow), std::vector<unsigned char>(kWindow)};

    void readWindow(int window, int slot)
    {
        std::memcpy(raw[slot].data(), source.data() + kWindow * (window % 16), kWindow);
    }
    void copyOut(int slot)
    {
        for (int k = 0; k < kBlocksPerWindow; ++k)
            std::memcpy(caller.data() + kBlock * (k % 32), clear[slot].data() + kBlock * k, kBlock);
        benchmark::DoNotOptimize(caller.data());
    }
};

void printRound(const char* name, double ms)
{
    std::printf("%s round: %.1f ms per 100 MiB\n", name, ms);
}

void BM_OneThread(benchmark::State& state)
{
    pinTo(pinnedCpu(0));
    Buffers buffers;
    Cipher cipher;
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(kPause);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (int w = 0; w < kWindowsPerRound; ++w) {
            buffers.readWindow(w, w % 2);
            cipher.decryptWindow(buffers.raw[w % 2].data(), buffers.clear[w % 2].data(), w);
            buffers.copyOut(w % 2);
        }
        printRound("one thread", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                                     .count());
    }
}

void BM_TwoThreads(benchmark::State& state)
{
    pinTo(pinnedCpu(0));
    auto buffers = std::make_unique<Buffers>();
    // Window w is read into slot w % 2 and posted as w + 1; the second
    // thread marks it decrypted with the same number.
    std::atomic<int> posted[2] = {{0}, {0}};
    std::atomic<int> decrypted[2] = {{0}, {0}};
    std::atomic<bool> stop{false};
    std::thread decryptor([&] {
        pinTo(pinnedCpu(1));
        Cipher cipher;
        for (int w = 0;; ++w) {
            const int slot = w % 2;
            while (posted[slot].load(std::memory_order_acquire) != w + 1) {
                if (stop.load(std::memory_order_relaxed))
                    return;
            }
            cipher.decryptWindow(buffers->raw[slot].data(), buffers->clear[slot].data(), w);
            decrypted[slot].store(w + 1, std::memory_order_release);
        }
    });
    int next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(kPause);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const int end = next + kWindowsPerRound;
        buffers->readWindow(next, next % 2);
        posted[next % 2].store(next + 1, std::memory_order_release);
        for (int w = next; w < end; ++w) {
            // The window after this one is read while this one is decrypted.
            if (w + 1 < end) {
                buffers->readWindow(w + 1, (w + 1) % 2);
                posted[(w + 1) % 2].store(w + 2, std::memory_order_release);
            }
            while (decrypted[w % 2].load(std::memory_order_acquire) != w + 1) {
            }
            buffers->copyOut(w % 2);
        }
        next = end;
        printRound("two threads", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                                      .count());
    }
    stop.store(true, std::memory_order_relaxed);
    decryptor.join();
}

}  // namespace

BENCHMARK(BM_OneThread)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_TwoThreads)->Unit(benchmark::kMillisecond)->Iterations(8);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_TwoThreads/iterations:8", "BM_OneThread/iterations:8");
    benchmark::Shutdown();
    return 0;
}
