// Loaded into the program with LD_PRELOAD by the tests: the N-th call that moves
// bytes (read, pread64, write, copy_file_range; counted together from the start)
// moves one byte only, as a full pipe, a signal or a nearly full disk may make it
// do. The call really moves that byte, so a program that carries on correctly
// still writes every byte. N comes from TALVORN_TEST_SHORT_AT; when the short call
// is made, a line naming it is added to the file TALVORN_TEST_SHORT_NOTE.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

long Calls = 0;

bool ShortNow(const char* name, std::size_t size)
{
    static long at = [] {
        const char* text = std::getenv("TALVORN_TEST_SHORT_AT");
        return text ? std::atol(text) : 0L;
    }();
    if (++Calls != at || size <= 1)
        return false;
    if (const char* note = std::getenv("TALVORN_TEST_SHORT_NOTE")) {
        int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, note, O_WRONLY | O_CREAT | O_APPEND, 0644));
        if (fd >= 0) {
            syscall(SYS_write, fd, name, std::strlen(name));
            syscall(SYS_write, fd, "\n", 1);
            syscall(SYS_close, fd);
        }
    }
    return true;
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buffer, size_t size)
{
    return syscall(SYS_read, fd, buffer, ShortNow("read", size) ? 1 : size);
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t offset)
{
    return syscall(SYS_pread64, fd, buffer, ShortNow("pread64", size) ? 1 : size, offset);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset)
{
    return syscall(SYS_pread64, fd, buffer, ShortNow("pread64", size) ? 1 : size, offset);
}

ssize_t write(int fd, const void* data, size_t size)
{
    return syscall(SYS_write, fd, data, ShortNow("write", size) ? 1 : size);
}

ssize_t copy_file_range(int in, off_t* inOffset, int out, off_t* outOffset, size_t size, unsigned flags)
{
    return syscall(SYS_copy_file_range, in, inOffset, out, outOffset, ShortNow("copy_file_range", size) ? 1 : size,
                   flags);
}
}
