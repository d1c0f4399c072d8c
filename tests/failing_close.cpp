// Loaded with LD_PRELOAD: closes every descriptor as the C library would, then reports EIO for
// standard output, as a file system that loses data on close does.

#include <cerrno>

#include <sys/syscall.h>
#include <unistd.h>

extern "C" int close(int fd)
{
    if (syscall(SYS_close, fd) != 0) {
        return -1;
    }
    if (fd == STDOUT_FILENO) {
        errno = EIO;
        return -1;
    }
    return 0;
}
