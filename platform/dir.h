// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Raw folder reading for the storage walk: descriptor-relative opens that never follow
// a link below the starting folder, entries read in large batches with their type, and
// the status of one entry. Descriptors are plain ints owned by the caller.

#include "platform/folder_fd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

enum class EntryType : uint8_t { folder, file, other, unknown };

struct DirEntry {
    const char* name = nullptr; // NUL-terminated, valid until the next call to next()
    size_t length = 0;
    uint64_t ino = 0;
    EntryType type = EntryType::unknown; // unknown when the file system does not say
};

// Reads the entries of one open folder at a time, reusing one large buffer.
class DirReader {
public:
    explicit DirReader(size_t bufferBytes = 64 * 1024);
    // Starts reading the folder open at fd; the descriptor stays the caller's.
    void start(int fd);
    // The next entry other than "." and ".."; false at the end or on a read error.
    [[nodiscard]] bool next(DirEntry& out);

private:
    [[nodiscard]] bool fill();
    std::unique_ptr<char[]> buf_;
    size_t size_;
    size_t pos_ = 0;
    size_t end_ = 0;
    int fd_ = -1;
};

struct EntryStatus {
    EntryType type = EntryType::other;
    int64_t blocks = 0; // 512-byte units
    int64_t size = 0;
    int64_t accessed = 0;
    int64_t modified = 0;
    int64_t changed = 0;
};
// Status of `name` inside the folder open at dirfd, without following a link.
[[nodiscard]] bool statusAt(int dirfd, const char* name, EntryStatus& out);

} // namespace platform
