/*
 * Holds three timed workloads that know the database only through an Opener, so the same code
 * measures each library: a bulk insert in one transaction, many one-row commits, and random reads
 * by key. Each builds its table with freshTable and fills it with insertRows, and removes its
 * scratch files after a completed run.
 */
#pragma once

// The workloads measured on plain SQLite, on the encrypting layer and on
// SQLCipher. Include after the sqlite3.h of the library under test.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include <unistd.h>

namespace benchworkload {

constexpr int kInsertRows = 100000;
constexpr int kCommits = 1000;
constexpr int kReadRows = 20000;

// Opens a fresh or existing database at a path; returns null on failure.
using Opener = std::function<sqlite3*(const std::string& path)>;

inline std::string scratchPath(const char* name)
{
    const char* dir = std::getenv("BENCH_DIR");
    // The process id and the name keep parallel runs and different openers apart, as in
    // /tmp/bench_securefs_4242_plain; an empty BENCH_DIR counts as unset.
    return std::string(dir && *dir ? dir : "/tmp") + "/bench_securefs_" + std::to_string(getpid()) + "_" + name;
}

inline void removeFiles(const std::string& path)
{
    std::remove(path.c_str());
    // A journal left by a killed run could otherwise be rolled back into the new database.
    std::remove((path + "-journal").c_str());
}

inline bool run(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

inline sqlite3* freshTable(const Opener& open, const std::string& path)
{
    removeFiles(path);
    sqlite3* db = open(path);
    // An INTEGER PRIMARY KEY is the rowid itself, so reads by k search the table directly, without
    // a second index.
    if (db && !run(db, "CREATE TABLE t(k INTEGER PRIMARY KEY, a INTEGER, b TEXT)")) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

inline bool insertRows(sqlite3* db, int first, int count, bool eachInOwnTransaction)
{
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO t(k, a, b) VALUES(?, ?, ?)", -1, &insert, nullptr) != SQLITE_OK)
        return false;
    // Without BEGIN, SQLite commits each INSERT by itself as its step finishes.
    bool ok = eachInOwnTransaction || run(db, "BEGIN");
    static const char text[] = "a row of text of a typical message length, about sixty bytes";
    for (int i = first; ok && i < first + count; ++i) {
        sqlite3_bind_int(insert, 1, i);
        // The cast widens before multiplying; in int the product would overflow from i = 271182.
        sqlite3_bind_int64(insert, 2, static_cast<sqlite3_int64>(i) * 7919);
        // SQLITE_STATIC lets SQLite keep the pointer without copying, which holds because text is
        // static; the length leaves out the terminator.
        sqlite3_bind_text(insert, 3, text, sizeof text - 1, SQLITE_STATIC);
        // The statement must be reset before it can be bound again.
        ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
    }
    sqlite3_finalize(insert);
    return ok && (eachInOwnTransaction || run(db, "COMMIT"));
}

inline void insertInOneTransaction(benchmark::State& state, const Opener& open, const char* name)
{
    const std::string path = scratchPath(name);
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = freshTable(open, path);
        state.ResumeTiming();
        if (!db || !insertRows(db, 0, kInsertRows, false)) {
            state.SkipWithError("insert failed");
            break;
        }
        // Closing is inside the timed part, while creating the table is not.
        sqlite3_close(db);
    }
    removeFiles(path);
    state.SetItemsProcessed(state.iterations() * kInsertRows);
}

inline void singleRowCommits(benchmark::State& state, const Opener& open, const char* name)
{
    const std::string path = scratchPath(name);
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = freshTable(open, path);
        state.ResumeTiming();
        if (!db || !insertRows(db, 0, kCommits, true)) {
            state.SkipWithError("commit failed");
            break;
        }
        sqlite3_close(db);
    }
    removeFiles(path);
    state.SetItemsProcessed(state.iterations() * kCommits);
}

inline void randomPointReads(benchmark::State& state, const Opener& open, const char* name)
{
    const std::string path = scratchPath(name);
    sqlite3* db = freshTable(open, path);
    if (!db || !insertRows(db, 0, kInsertRows, false)) {
        state.SkipWithError("setup failed");
        return;
    }
    // Reopen so the reads start from a cold page cache.
    sqlite3_close(db);
    db = open(path);
    sqlite3_stmt* select = nullptr;
    if (!db || sqlite3_prepare_v2(db, "SELECT b FROM t WHERE k = ?", -1, &select, nullptr) != SQLITE_OK) {
        state.SkipWithError("prepare failed");
        return;
    }
    std::mt19937 random(42);
    // Keys 0 to 99999 are exactly those inserted, so each look-up has a row to find.
    std::uniform_int_distribution<int> key(0, kInsertRows - 1);
    int64_t found = 0;
    // Only the first pass starts cold; later ones reuse the connection and its cache.
    for (auto _ : state) {
        for (int i = 0; i < kReadRows; ++i) {
            sqlite3_bind_int(select, 1, key(random));
            if (sqlite3_step(select) == SQLITE_ROW)
                ++found;
            // Also ends the read transaction, so each look-up starts its own.
            sqlite3_reset(select);
        }
    }
    benchmark::DoNotOptimize(found);
    sqlite3_finalize(select);
    sqlite3_close(db);
    removeFiles(path);
    state.SetItemsProcessed(state.iterations() * kReadRows);
}

}  // namespace benchworkload
