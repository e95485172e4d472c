#include "core/utils/privatefiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

int privateFilesModeOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// Whatever the umask lets through, and whatever an older version left.
TEST(PrivateFilesTest, FoldersBecome0700AndFiles0600)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const mode_t previous = ::umask(022);
    const QString folder = temp.filePath(QStringLiteral("profile/logs"));
    EXPECT_TRUE(CoreApi::makePrivateDirectory(folder));
    EXPECT_EQ(privateFilesModeOf(folder), 0700);
    // Left open by an older version: closed again.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    EXPECT_TRUE(CoreApi::makePrivateDirectory(folder));
    EXPECT_EQ(privateFilesModeOf(folder), 0700);

    const QString ini = folder + QStringLiteral("/logs.ini");
    EXPECT_FALSE(CoreApi::makePrivateFile(ini));
    EXPECT_FALSE(QFile::exists(ini));
    EXPECT_TRUE(CoreApi::createPrivateFile(ini));
    EXPECT_EQ(privateFilesModeOf(ini), 0600);
    EXPECT_EQ(QFile(ini).size(), 0);

    const QString log = folder + QStringLiteral("/debug.log");
    {
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    EXPECT_EQ(privateFilesModeOf(log), 0644);
    EXPECT_TRUE(CoreApi::createPrivateFile(log));
    EXPECT_EQ(privateFilesModeOf(log), 0600);
    QFile kept(log);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept"));
    ::umask(previous);
}

}  // namespace
