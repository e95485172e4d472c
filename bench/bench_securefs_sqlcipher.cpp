// The same workloads on SQLCipher. A binary of its own: SQLCipher exports
// the same symbols as SQLite.
#include <sqlcipher/sqlite3.h>

#include "bench_securefs_workload.h"

using namespace benchworkload;

namespace {

// A raw 256-bit key, so no key derivation is timed; 4096-byte pages as in
// the encrypting layer.
sqlite3* openCipher(const std::string& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK
        || !run(db, "PRAGMA key = \"x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'\"")
        || !run(db, "PRAGMA cipher_page_size = 4096")) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

void BM_Insert100k_SQLCipher(benchmark::State& s) { insertInOneTransaction(s, openCipher, "cipher"); }
void BM_Commits1000_SQLCipher(benchmark::State& s) { singleRowCommits(s, openCipher, "cipher"); }
void BM_PointReads_SQLCipher(benchmark::State& s) { randomPointReads(s, openCipher, "cipher"); }

}  // namespace

BENCHMARK(BM_Insert100k_SQLCipher)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Commits1000_SQLCipher)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PointReads_SQLCipher)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
