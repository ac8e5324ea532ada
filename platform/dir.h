// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Raw folder reading for the storage walk: descriptor-relative opens that never follow
// a link below the starting folder, entries read in large batches with their type, and
// the status of one entry. Descriptors are plain ints owned by the caller.

#include "platform/folder_fd.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
    // Inline: a walk calls it once per entry.
    [[nodiscard]] bool next(DirEntry& out) {
        for (;;) {
            if (pos_ >= end_ && !fill()) return false;
            const char* d = buf_.get() + pos_;
            uint16_t length = 0;
            std::memcpy(&length, d + lengthAt, sizeof length);
            pos_ += length;
            const char* n = d + nameAt;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
            out.name = n;
            out.length = nameLength(n, length);
            std::memcpy(&out.ino, d, sizeof out.ino);
            out.type = typeOf(uint8_t(d[typeAt]));
            return true;
        }
    }

private:
    // The kernel's record (linux_dirent64): inode number, offset, record length, type,
    // then the name, its NUL and padding up to a multiple of 8 bytes.
    static constexpr size_t lengthAt = 16, typeAt = 18, nameAt = 19;
    // The buffer has this much more than it is filled with, so that nameLength may
    // read a word past the last record.
    static constexpr size_t slack = 8;
    // The name's NUL lies in the record's last 8 bytes (padding is at most 7), so one
    // word read there finds it, where strlen would read the whole name again.
    static size_t nameLength(const char* name, size_t record) {
        static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
        const size_t from = record > nameAt + 8 ? record - nameAt - 8 : 0;
        uint64_t word = 0;
        std::memcpy(&word, name + from, sizeof word);
        // Bytes before the NUL are nonzero, so the lowest flagged byte is the NUL.
        const uint64_t zero = (word - 0x0101010101010101) & ~word & 0x8080808080808080;
        return from + size_t(std::countr_zero(zero)) / 8;
    }
    static EntryType typeOf(uint8_t d) {
        // DT_DIR, DT_REG and DT_UNKNOWN of <dirent.h>, fixed by the kernel's ABI.
        return d == 4   ? EntryType::folder
               : d == 8 ? EntryType::file
               : d == 0 ? EntryType::unknown
                        : EntryType::other;
    }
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
