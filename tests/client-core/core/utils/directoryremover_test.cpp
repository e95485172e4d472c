/*
 * Tests deletion in two stages: a directory first leaves its place, which frees its name for the
 * caller, and its content is deleted afterwards. Each test builds message directories under its
 * own temporary root, asks for the removal and looks at what is left on disk. Calling
 * waitForPending before looking at the trash is needed, as the deletion may still be running until
 * then. Where the trash cannot be used, the directory must still be gone when the call returns.
 */
#include "core/utils/directoryremover.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using CoreApi::DirectoryRemover;

namespace {

// A directory of a received message: its header "1", a block and a subdirectory.
QString makeRemoverTestDirectory(const QString& path, const QByteArray& header)
{
    // mkpath makes the missing parents too, and QFile would not make sub by itself. EXPECT is used
    // because ASSERT needs a function that returns void.
    EXPECT_TRUE(QDir().mkpath(path + QStringLiteral("/sub")));
    for (const QString& name : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("sub/3")}) {
        QFile file(path + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The header is the only content that differs, so it tells which of two directories made
        // under one name is there.
        file.write(name == QLatin1String("1") ? header : QByteArray("block"));
    }
    return path;
}

// Hidden brings .removed into the list. A path that does not exist gives an empty list as well, so
// an empty result does not prove that the directory is there.
QStringList removerTestEntries(const QString& path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

TEST(DirectoryRemoverTest, TheNameIsFreeAtOnceAndADirectoryMadeThereAgainOutlivesTheDeletion)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString trash = temp.filePath(QStringLiteral("downloads/.removed"));
    const QString path = makeRemoverTestDirectory(temp.filePath(QStringLiteral("downloads/1797716990890000")), "old");

    EXPECT_TRUE(DirectoryRemover::removeLater(path, trash));
    EXPECT_FALSE(QFileInfo::exists(path));
    // The same key again before the deletion ran: a removal by name would take it too.
    makeRemoverTestDirectory(path, "new");
    // Waiting has to come after the name is used again; earlier, the deletion would be over before
    // it could hit the new directory.
    DirectoryRemover::waitForPending();

    QFile header(path + QStringLiteral("/1"));
    ASSERT_TRUE(header.open(QIODevice::ReadOnly));
    EXPECT_EQ(header.readAll(), QByteArray("new"));
    EXPECT_EQ(removerTestEntries(path), (QStringList{"1", "2", "sub"}));
    EXPECT_EQ(removerTestEntries(trash), QStringList());
    EXPECT_EQ(removerTestEntries(temp.filePath(QStringLiteral("downloads"))),
              (QStringList{".removed", "1797716990890000"}));
}

TEST(DirectoryRemoverTest, WithoutAUsableTrashTheDirectoryIsDeletedAtOnce)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // No directory can be made at or below a plain file, which makes the trash unusable without
    // relying on permissions.
    QFile blocker(temp.filePath(QStringLiteral("not-a-directory")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    struct Case
    {
        const char* name;
        QString trash;
    };
    const QList<Case> cases = {
        {"no trash", QString()},
        {"trash is a file", blocker.fileName()},
        {"trash under a file", blocker.fileName() + QStringLiteral("/.removed")},
    };
    for (const Case& c : cases) {
        const QString path = makeRemoverTestDirectory(temp.filePath(QString::fromLatin1(c.name)), "1");
        EXPECT_TRUE(DirectoryRemover::removeLater(path, c.trash)) << c.name;
        EXPECT_FALSE(QFileInfo::exists(path)) << c.name;
    }
    EXPECT_TRUE(QFileInfo(blocker.fileName()).isFile());
    // A missing directory is no error.
    EXPECT_TRUE(DirectoryRemover::removeLater(temp.filePath(QStringLiteral("missing")),
                                              temp.filePath(QStringLiteral(".removed"))));
    // With nothing to move, the trash directory is not made either.
    EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral(".removed"))));
}

TEST(DirectoryRemoverTest, OnlyAnEmptyMessageDirectoryGoesWithItsLastPart)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString trash = temp.filePath(QStringLiteral("uploads/.removed"));
    const QString message = temp.filePath(QStringLiteral("uploads/5119919368397914133"));
    makeRemoverTestDirectory(message + QStringLiteral("/0"), "part 0");
    makeRemoverTestDirectory(message + QStringLiteral("/1"), "part 1");

    EXPECT_TRUE(DirectoryRemover::removeLater(message + QStringLiteral("/0"), trash));
    EXPECT_FALSE(DirectoryRemover::removeEmptyLater(message, trash));
    // The "1" left here is the directory of the second part, not a header file.
    EXPECT_EQ(removerTestEntries(message), QStringList{"1"});
    EXPECT_TRUE(DirectoryRemover::removeLater(message + QStringLiteral("/1"), trash));
    EXPECT_TRUE(DirectoryRemover::removeEmptyLater(message, trash));
    EXPECT_FALSE(QFileInfo::exists(message));
    DirectoryRemover::waitForPending();
    EXPECT_EQ(removerTestEntries(temp.filePath(QStringLiteral("uploads"))), QStringList{".removed"});
    EXPECT_EQ(removerTestEntries(trash), QStringList());
}

TEST(DirectoryRemoverTest, WhatAnEarlierRunLeftInTheTrashIsDeleted)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString trash = temp.filePath(QStringLiteral("downloads/.removed"));
    makeRemoverTestDirectory(trash + QStringLiteral("/1797716990865000-4242-1797716990866-7"), "left");
    makeRemoverTestDirectory(trash + QStringLiteral("/1797716990875000-4242-1797716990876-8"), "left");
    const QString kept = makeRemoverTestDirectory(temp.filePath(QStringLiteral("downloads/1797716990901000")), "1");

    DirectoryRemover::emptyLater(trash);
    DirectoryRemover::waitForPending();
    EXPECT_EQ(removerTestEntries(trash), QStringList());
    EXPECT_EQ(removerTestEntries(kept), (QStringList{"1", "2", "sub"}));
    // A trash never made is nothing to empty.
    DirectoryRemover::emptyLater(temp.filePath(QStringLiteral("uploads/.removed")));
    // There is no check after this; the test passes if both calls return.
    DirectoryRemover::waitForPending();
}

}  // namespace
