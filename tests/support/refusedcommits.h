#pragma once

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

// Makes the next commits of a database fail, as a full disk or a deferred
// constraint would: a commit hook that refuses turns the commit into a
// rollback. The hook goes with the object. Header only.
class RefusedCommits
{
public:
    explicit RefusedCommits(const QSqlDatabase& database, int count = 0)
        : db_(database.driver() ? database.driver()->handle().value<sqlite3*>() : nullptr), left_(count)
    {
        if (db_)
            sqlite3_commit_hook(db_, &RefusedCommits::hook, &left_);
    }
    ~RefusedCommits()
    {
        if (db_)
            sqlite3_commit_hook(db_, nullptr, nullptr);
    }
    RefusedCommits(const RefusedCommits&) = delete;
    RefusedCommits& operator=(const RefusedCommits&) = delete;

    bool hooked() const { return db_ != nullptr; }
    void refuse(int count) { left_ = count; }
    // Commits still to refuse: 0 once all asked for were refused.
    int left() const { return left_; }

private:
    static int hook(void* counter)
    {
        int& left = *static_cast<int*>(counter);
        return left > 0 ? left-- : 0;
    }

    sqlite3* db_;
    int left_;
};
