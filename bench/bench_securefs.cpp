// Plain SQLite against the encrypting file layer, same library, same run.
#include <sqlite3.h>

#include "bench_securefs_workload.h"
#include "core/cryptocontainer/securefs/securefs.h"

using namespace benchworkload;

namespace {

// Runs the three shared workloads twice, on SQLite's default file access and through the VFS that
// sfsRegister provides, so the paired figures differ by the file layer. openPlain and openLayer
// are the two openers handed to the workloads; each returns an open handle for the workload to
// close, or null after closing the handle that a failed open can leave behind.
sqlite3* openPlain(const std::string& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

// Key derivation is not what is measured: minimal Argon2 costs.
sqlite3* openLayer(const std::string& path)
{
    // Comes before the open, since SQLite refuses to open through a VFS name it does not know.
    sfsRegister(nullptr);
    const std::string uri = "file:" + path + "?sfs_pass=bench&sfs_2t=1&sfs_2m=8&sfs_stepsize=4194304";
    sqlite3* db = nullptr;
    // SQLITE_OPEN_URI makes SQLite treat what follows the question mark as parameters, which the
    // VFS can then read.
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI,
                        kSfsVfsName)
        != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

void BM_Insert100k_Plain(benchmark::State& s) { insertInOneTransaction(s, openPlain, "plain"); }
void BM_Insert100k_Securefs(benchmark::State& s) { insertInOneTransaction(s, openLayer, "layer"); }
void BM_Commits1000_Plain(benchmark::State& s) { singleRowCommits(s, openPlain, "plain"); }
void BM_Commits1000_Securefs(benchmark::State& s) { singleRowCommits(s, openLayer, "layer"); }
void BM_PointReads_Plain(benchmark::State& s) { randomPointReads(s, openPlain, "plain"); }
void BM_PointReads_Securefs(benchmark::State& s) { randomPointReads(s, openLayer, "layer"); }

}  // namespace

BENCHMARK(BM_Insert100k_Plain)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Insert100k_Securefs)->Unit(benchmark::kMillisecond)->Iterations(10);
// One iteration is already 1000 separate commits.
BENCHMARK(BM_Commits1000_Plain)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Commits1000_Securefs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PointReads_Plain)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PointReads_Securefs)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
