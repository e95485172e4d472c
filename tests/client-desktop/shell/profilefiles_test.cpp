// The real client's profile on disk: after a sign-in with file logging on,
// its folders are the owner's alone (0700) and its files (the encrypted
// container, the unencrypted database, the logs and their settings) readable by
// the owner only (0600), whatever the process's umask lets through, and a
// profile left open to others by an older version is closed.
#include "shellprocess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

const char kProfilePassword[] = "Pw-4f1d-profile";

class ProfileFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        deployment_.addAccount(QStringLiteral("alice"), QString::fromLatin1(kProfilePassword));
        ASSERT_TRUE(deployment_.start());
    }

    QTemporaryDir home_;
    LoopbackDeployment deployment_;
};

// The permission bits of a path, as stat reads them.
int profileModeOf(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

TEST_F(ProfileFilesTest, TheProfileIsTheOwnersAlone)
{
    // A profile an older version made open to everyone, with file logging on.
    const QString profile = QDir(home_.path()).filePath(QStringLiteral("profile"));
    ASSERT_TRUE(QDir().mkpath(profile + QStringLiteral("/logs")));
    ASSERT_EQ(::chmod(QFile::encodeName(profile).constData(), 0755), 0);
    {
        QFile ini(profile + QStringLiteral("/logs/logs.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Every area at its most verbose.
        QByteArray settings("[General]\nlogsCount=1\n");
        for (const char* area : {"front", "smapi", "audio", "utils", "accnt", "calls", "chats", "cntcs", "devcs",
                                 "files", "srinf", "stngs", "state", "ucnts", "mesgs", "other"})
            settings += QByteArray("category_") + area + "=1\n";
        ini.write(settings);
    }
    const mode_t previous = ::umask(022);
    {
        ShellProcess client(deployment_, home_.path());
        ::umask(previous);
        ASSERT_TRUE(client.signIn(QStringLiteral("alice"), QString::fromLatin1(kProfilePassword)));
        client.send(QStringLiteral("close"));
        EXPECT_EQ(client.waitForExit(60000), 0);
    }

    for (const char* file : {"container.bin", "unencrypted_db_file", "logs/debug.log", "logs/logs.ini"})
        EXPECT_TRUE(QFileInfo::exists(profile + QLatin1Char('/') + QLatin1String(file))) << file;
    EXPECT_EQ(profileModeOf(profile), 0700);
    QDirIterator it(profile, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        if (info.isDir()) {
            EXPECT_EQ(profileModeOf(path), 0700) << qPrintable(path);
        } else {
            ++files;
            EXPECT_EQ(profileModeOf(path), 0600) << qPrintable(path);
        }
    }
    EXPECT_GE(files, 4);

    // Outside the container nothing holds a secret in the clear: not the
    // password (as typed, or as its hex or Base64), no private key, and not
    // the session's token.
    LoopbackAccountDirectory::Account& alice =
        *deployment_.accounts().find(LoopbackAccountDirectory::loginHashOf(QStringLiteral("alice")));
    const QByteArray password(kProfilePassword);
    const QList<QPair<const char*, QByteArray>> secrets{
        {"password", password},
        {"password (hex)", password.toHex()},
        {"password (Base64)", password.toBase64()},
        {"password (UTF-16)", QByteArray(reinterpret_cast<const char*>(QString::fromLatin1(password).utf16()),
                                         password.size() * 2)},
        {"password proof", alice.passwordProof},
        {"password proof (hex)", alice.passwordProof.toHex()},
        {"private key", QByteArray("PRIVATE KEY")},
        {"session token", alice.token},
    };
    ASSERT_FALSE(alice.token.isEmpty());
    QDirIterator plain(profile, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (plain.hasNext()) {
        const QString path = plain.next();
        if (QFileInfo(path).fileName() == QLatin1String("container.bin"))
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
        const QByteArray bytes = file.readAll();
        for (const auto& secret : secrets)
            EXPECT_FALSE(bytes.contains(secret.second)) << secret.first << " in " << qPrintable(path);
    }
}

}  // namespace
