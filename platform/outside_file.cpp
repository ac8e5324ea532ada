// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/outside_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::optional<std::string> readOutsideFile(const std::string& path, size_t cap) {
    // O_NONBLOCK: opening a pipe for reading would otherwise wait for a writer, and
    // some devices wait in open. O_NOCTTY: a terminal never becomes ours. Only a
    // regular file is read; its size is checked before anything is allocated, so a
    // sparse file of gigabytes costs one fstat.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> out;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
        uint64_t(st.st_size) <= cap) {
        try {
            std::string data;
            // One byte more than the cap, so a file that grew since fstat is noticed.
            data.resize(size_t(st.st_size) + 1);
            size_t have = 0;
            bool failed = false;
            for (;;) {
                if (have == data.size()) {
                    if (data.size() > cap) break;
                    data.resize(std::min(cap + 1, data.size() * 2 + 4096));
                }
                const ssize_t n = read(fd, data.data() + have, data.size() - have);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) failed = true;
                if (n <= 0) break;
                have += size_t(n);
            }
            if (!failed && have <= cap) {
                data.resize(have);
                out = std::move(data);
            }
        } catch (const std::bad_alloc&) {
            out.reset();
        }
    }
    close(fd);
    return out;
}

} // namespace platform
