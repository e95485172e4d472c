// Loaded into the client by the run-client tests: while the flag file named
// by ZORVEK_TEST_NO_SPACE_FLAG exists, every write to a file under the
// directory named by ZORVEK_TEST_NO_SPACE_UNDER fails as on a full disk
// (ENOSPC), as does making a directory there; nothing else changes. Reads
// and other files go on.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static int isUnder(const char* path, const char* under)
{
    const size_t prefix = strlen(under);
    return strncmp(path, under, prefix) == 0 && (path[prefix] == '/' || path[prefix] == '\0');
}

// Whether the place is full now; errno stays as it was, so a call that goes
// on (or a signal handler's write) sees nothing of the look.
static int noSpaceAt(const char* path, int fd)
{
    const int saved = errno;
    int full = 0;
    const char* flag = getenv("ZORVEK_TEST_NO_SPACE_FLAG");
    const char* under = getenv("ZORVEK_TEST_NO_SPACE_UNDER");
    if (flag && under && *under && access(flag, F_OK) == 0) {
        char resolved[4096];
        if (path) {
            // What mkdir is handed: absolute, or against the working directory.
            if (path[0] == '/') {
                full = isUnder(path, under);
            } else if (getcwd(resolved, sizeof resolved)) {
                const size_t length = strlen(resolved);
                snprintf(resolved + length, sizeof resolved - length, "/%s", path);
                full = isUnder(resolved, under);
            }
        } else {
            char link[64];
            snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
            const ssize_t length = readlink(link, resolved, sizeof resolved - 1);
            if (length > 0) {
                resolved[length] = '\0';
                full = isUnder(resolved, under);
            }
        }
    }
    errno = saved;
    return full;
}

// The real call is found by the constructor below before any thread runs;
// a call that comes before it (another library's constructor) finds it
// itself. Atomic either way, so threads never race on it.
#define NO_SPACE_REAL(type, name, params)                                   \
    static type(*real_##name) params;                                       \
    static type(*resolve_##name(void)) params                               \
    {                                                                       \
        type(*real) params = __atomic_load_n(&real_##name, __ATOMIC_ACQUIRE); \
        if (!real) {                                                        \
            const int saved = errno;                                        \
            real = (type(*) params)dlsym(RTLD_NEXT, #name);                 \
            __atomic_store_n(&real_##name, real, __ATOMIC_RELEASE);         \
            errno = saved;                                                  \
        }                                                                   \
        return real;                                                        \
    }

// A write to a full place fails before the real call; a call whose result
// is its error (posix_fallocate) leaves errno alone.
#define NO_SPACE_WRAP_TO(type, name, params, args, target, failed)         \
    NO_SPACE_REAL(type, name, params)                                       \
    type name params                                                        \
    {                                                                       \
        if (noSpaceAt(NULL, target)) {                                      \
            if ((failed) == -1)                                             \
                errno = ENOSPC;                                             \
            return failed;                                                  \
        }                                                                   \
        return resolve_##name() args;                                       \
    }
#define NO_SPACE_WRAP(type, name, params, args, failed) NO_SPACE_WRAP_TO(type, name, params, args, fd, failed)

NO_SPACE_WRAP(ssize_t, write, (int fd, const void* bytes, size_t count), (fd, bytes, count), -1)
NO_SPACE_WRAP(ssize_t, pwrite, (int fd, const void* bytes, size_t count, off_t at), (fd, bytes, count, at), -1)
NO_SPACE_WRAP(ssize_t, pwrite64, (int fd, const void* bytes, size_t count, off64_t at), (fd, bytes, count, at), -1)
NO_SPACE_WRAP(ssize_t, writev, (int fd, const struct iovec* parts, int count), (fd, parts, count), -1)
NO_SPACE_WRAP(ssize_t, pwritev, (int fd, const struct iovec* parts, int count, off_t at), (fd, parts, count, at), -1)
NO_SPACE_WRAP(ssize_t, pwritev64, (int fd, const struct iovec* parts, int count, off64_t at), (fd, parts, count, at),
              -1)
NO_SPACE_WRAP(int, ftruncate, (int fd, off_t length), (fd, length), -1)
NO_SPACE_WRAP(int, ftruncate64, (int fd, off64_t length), (fd, length), -1)
NO_SPACE_WRAP(int, fallocate, (int fd, int mode, off_t at, off_t length), (fd, mode, at, length), -1)
NO_SPACE_WRAP(int, fallocate64, (int fd, int mode, off64_t at, off64_t length), (fd, mode, at, length), -1)
NO_SPACE_WRAP(int, posix_fallocate, (int fd, off_t at, off_t length), (fd, at, length), ENOSPC)
NO_SPACE_WRAP(int, posix_fallocate64, (int fd, off64_t at, off64_t length), (fd, at, length), ENOSPC)
// The target is the full place (what QFile::copy uses); the source is read.
NO_SPACE_WRAP_TO(ssize_t, sendfile, (int outFd, int inFd, off_t* at, size_t count), (outFd, inFd, at, count), outFd, -1)
NO_SPACE_WRAP_TO(ssize_t, copy_file_range,
                 (int inFd, off64_t* inAt, int outFd, off64_t* outAt, size_t count, unsigned int flags),
                 (inFd, inAt, outFd, outAt, count, flags), outFd, -1)

// A new directory takes a block too (the socket's temporary directory).
NO_SPACE_REAL(int, mkdir, (const char* path, mode_t mode))
int mkdir(const char* path, mode_t mode)
{
    if (noSpaceAt(path, -1)) {
        errno = ENOSPC;
        return -1;
    }
    return resolve_mkdir()(path, mode);
}

__attribute__((constructor)) static void resolveAll(void)
{
    resolve_write();
    resolve_pwrite();
    resolve_pwrite64();
    resolve_writev();
    resolve_pwritev();
    resolve_pwritev64();
    resolve_ftruncate();
    resolve_ftruncate64();
    resolve_fallocate();
    resolve_fallocate64();
    resolve_posix_fallocate();
    resolve_posix_fallocate64();
    resolve_sendfile();
    resolve_copy_file_range();
    resolve_mkdir();
}
