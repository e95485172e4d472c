// Loaded into the client by the run-client tests: while the flag file named
// by ZORVEK_TEST_NO_SPACE_FLAG exists, every write to a file under the
// directory named by ZORVEK_TEST_NO_SPACE_UNDER fails as on a full disk
// (ENOSPC), and nothing else changes. Reads and other files go on.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static int noSpaceFor(int fd)
{
    const char* flag = getenv("ZORVEK_TEST_NO_SPACE_FLAG");
    const char* under = getenv("ZORVEK_TEST_NO_SPACE_UNDER");
    if (!flag || !under || !*under || access(flag, F_OK) != 0)
        return 0;
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return 0;
    path[length] = '\0';
    const size_t prefix = strlen(under);
    return strncmp(path, under, prefix) == 0 && (path[prefix] == '/' || path[prefix] == '\0');
}

// The real call, found once; a write to a full place fails before it.
#define NO_SPACE_WRAP(type, name, params, args, failed)                     \
    type name params                                                        \
    {                                                                       \
        static type(*real) params;                                          \
        if (!real)                                                          \
            real = (type(*) params)dlsym(RTLD_NEXT, #name);                 \
        if (noSpaceFor(fd)) {                                               \
            errno = ENOSPC;                                                 \
            return failed;                                                  \
        }                                                                   \
        return real args;                                                   \
    }

NO_SPACE_WRAP(ssize_t, write, (int fd, const void* bytes, size_t count), (fd, bytes, count), -1)
NO_SPACE_WRAP(ssize_t, pwrite, (int fd, const void* bytes, size_t count, off_t at), (fd, bytes, count, at), -1)
NO_SPACE_WRAP(ssize_t, pwrite64, (int fd, const void* bytes, size_t count, off64_t at), (fd, bytes, count, at), -1)
NO_SPACE_WRAP(ssize_t, writev, (int fd, const struct iovec* parts, int count), (fd, parts, count), -1)
NO_SPACE_WRAP(int, ftruncate, (int fd, off_t length), (fd, length), -1)
NO_SPACE_WRAP(int, ftruncate64, (int fd, off64_t length), (fd, length), -1)
NO_SPACE_WRAP(int, fallocate, (int fd, int mode, off_t at, off_t length), (fd, mode, at, length), -1)
NO_SPACE_WRAP(int, posix_fallocate, (int fd, off_t at, off_t length), (fd, at, length), ENOSPC)
