/*
 * Drives the preload module's wrappers inside the test's own process, by symbol, without
 * preloading them into anything. The fixture makes a temporary directory holding the place to fill
 * and the path of the flag file, publishes both through the environment, and then loads the
 * module. The test walks a table of calls, making each one first with the flag file present and
 * then without it, and checks result and errno both times.
 */
#include <gmock/gmock.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

// The module that fills the client's disk, called through its own symbols:
// each write path fails with ENOSPC under the full place while the flag is
// there, and otherwise does its work leaving errno as it was.
class NoSpacePreloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        full_ = dir_.filePath(QStringLiteral("profile"));
        ASSERT_EQ(::mkdir(QFile::encodeName(full_).constData(), 0700), 0);
        flag_ = dir_.filePath(QStringLiteral("disk-full"));
        qputenv("ZORVEK_TEST_NO_SPACE_FLAG", QFile::encodeName(flag_));
        // Descriptors are matched by the path the kernel reports in /proc/self/fd, so this path
        // must hold no symbolic link, or writes there would not count as under it.
        qputenv("ZORVEK_TEST_NO_SPACE_UNDER", QFile::encodeName(full_));
        // RTLD_LOCAL keeps the module's symbols out of the global lookup: the test's own ::write
        // and ::mkdir still reach the C library, and the wrappers are reached through dlsym.
        module_ = ::dlopen(ZORVEK_NO_SPACE_PRELOAD, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << ::dlerror();
    }

    void TearDown() override
    {
        qunsetenv("ZORVEK_TEST_NO_SPACE_FLAG");
        qunsetenv("ZORVEK_TEST_NO_SPACE_UNDER");
        // TearDown also runs after a failed assertion in SetUp, when the module may not be loaded.
        if (module_)
            ::dlclose(module_);
    }

    template <typename F>
    F* wrapped(const char* name)
    {
        return reinterpret_cast<F*>(::dlsym(module_, name));
    }

    // The flag's existence is what counts, so an empty file will do. Clearing requires the flag to
    // be there, so calls must alternate, starting with true.
    void setFull(bool full)
    {
        if (full) {
            QFile mark(flag_);
            ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
        } else {
            ASSERT_TRUE(QFile::remove(flag_));
        }
    }

    QTemporaryDir dir_;
    QString full_;
    QString flag_;
    void* module_ = nullptr;
};

TEST_F(NoSpacePreloadTest, EveryWritePathFailsUnderTheFullPlaceAndOtherwiseKeepsErrno)
{
    const QByteArray target = QFile::encodeName(full_ + QStringLiteral("/file"));
    // Opened before the place fills: the wrappers look at the descriptor on each call, so one
    // already open starts failing as soon as the flag appears.
    const int out = ::open(target.constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(out, 0);
    const QByteArray sourcePath = QFile::encodeName(dir_.filePath(QStringLiteral("source")));
    const int in = ::open(sourcePath.constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(in, 0);
    // Gives sendfile and copy_file_range four bytes to copy, and leaves this descriptor's offset
    // at 4.
    ASSERT_EQ(::write(in, "abcd", 4), 4);
    char bytes[] = "xy";
    struct iovec part = {bytes, 2};
    int made = 0;

    struct Case
    {
        const char* name;
        std::function<long()> call;  // a negative result (or a positive error for posix_fallocate) fails
        bool errorInResult;
    };
    const Case cases[] = {
        {"write", [&] { return long(wrapped<ssize_t(int, const void*, size_t)>("write")(out, bytes, 2)); }, false},
        {"pwrite", [&] { return long(wrapped<ssize_t(int, const void*, size_t, off_t)>("pwrite")(out, bytes, 2, 0)); },
         false},
        {"pwrite64",
         [&] { return long(wrapped<ssize_t(int, const void*, size_t, off64_t)>("pwrite64")(out, bytes, 2, 0)); }, false},
        {"writev", [&] { return long(wrapped<ssize_t(int, const iovec*, int)>("writev")(out, &part, 1)); }, false},
        {"pwritev", [&] { return long(wrapped<ssize_t(int, const iovec*, int, off_t)>("pwritev")(out, &part, 1, 0)); },
         false},
        {"pwritev64",
         [&] { return long(wrapped<ssize_t(int, const iovec*, int, off64_t)>("pwritev64")(out, &part, 1, 0)); }, false},
        {"ftruncate", [&] { return long(wrapped<int(int, off_t)>("ftruncate")(out, 8)); }, false},
        {"ftruncate64", [&] { return long(wrapped<int(int, off64_t)>("ftruncate64")(out, 8)); }, false},
        {"fallocate", [&] { return long(wrapped<int(int, int, off_t, off_t)>("fallocate")(out, 0, 0, 16)); }, false},
        {"fallocate64", [&] { return long(wrapped<int(int, int, off64_t, off64_t)>("fallocate64")(out, 0, 0, 16)); },
         false},
        {"posix_fallocate", [&] { return long(wrapped<int(int, off_t, off_t)>("posix_fallocate")(out, 0, 16)); }, true},
        {"posix_fallocate64",
         [&] { return long(wrapped<int(int, off64_t, off64_t)>("posix_fallocate64")(out, 0, 16)); }, true},
        {"sendfile",
         [&] {
             // A fresh offset for each call reads the source from its start and leaves the
             // descriptor's own offset alone.
             off_t at = 0;
             return long(wrapped<ssize_t(int, int, off_t*, size_t)>("sendfile")(out, in, &at, 4));
         },
         false},
        {"copy_file_range",
         [&] {
             off64_t at = 0;
             return long(wrapped<ssize_t(int, off64_t*, int, off64_t*, size_t, unsigned)>("copy_file_range")(
                 in, &at, out, nullptr, 4, 0));
         },
         false},
        {"mkdir",
         [&] {
             // A new name each time: dir1 is refused while full, then dir2 is made.
             const QByteArray path = QFile::encodeName(full_ + QStringLiteral("/dir%1").arg(++made));
             return long(wrapped<int(const char*, mode_t)>("mkdir")(path.constData(), 0700));
         },
         false},
    };
    for (const Case& c : cases) {
        ASSERT_NE(::dlsym(module_, c.name), nullptr) << c.name << " is not wrapped";
        setFull(true);
        // A marker value, so both a changed and an untouched errno can be told apart.
        errno = EINTR;
        const long failed = c.call();
        if (c.errorInResult) {
            // Its error is its result; errno is not its to set.
            EXPECT_EQ(failed, ENOSPC) << c.name;
            EXPECT_EQ(errno, EINTR) << c.name;
        } else {
            EXPECT_EQ(failed, -1) << c.name;
            EXPECT_EQ(errno, ENOSPC) << c.name;
        }

        setFull(false);
        errno = EINTR;
        const long done = c.call();
        EXPECT_GE(done, 0) << c.name << ": " << std::strerror(errno);
        if (!c.errorInResult) {
            EXPECT_EQ(errno, EINTR) << c.name << ": errno changed on success";
        }
    }
    // Elsewhere the flag changes nothing.
    setFull(true);
    errno = EINTR;
    // The source lies beside the full directory, not in it, so both bytes are written although the
    // flag exists.
    EXPECT_EQ(wrapped<ssize_t(int, const void*, size_t)>("write")(in, bytes, 2), 2);
    EXPECT_EQ(errno, EINTR);
    ::close(in);
    ::close(out);
}

}  // namespace
