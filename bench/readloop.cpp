// readloop FOLDER: the floor of the main job. Lists the folder and opens, reads and closes
// every file in it (openat + read + close), counting newlines so the reads cannot be left
// out; prints files, bytes and lines. bench/run_main_job.sh times it beside the --batch run.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: readloop FOLDER\n");
        return 2;
    }
    DIR* dir = ::opendir(argv[1]);
    if (!dir) {
        std::perror(argv[1]);
        return 1;
    }
    static char buffer[1 << 16];
    unsigned long long files = 0, bytes = 0, lines = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            bytes += static_cast<unsigned long long>(n);
            for (const char* at = buffer;
                 (at = static_cast<const char*>(std::memchr(at, '\n', buffer + n - at))); ++at) {
                ++lines;
            }
        }
        ::close(fd);
        ++files;
    }
    ::closedir(dir);
    std::printf("%llu files, %llu bytes, %llu lines\n", files, bytes, lines);
    return 0;
}
