// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The inode number of every entry of every watched folder, keyed by the folder's
// watch and the entry's name: what the event stream gives as a file identifier for
// names that are already gone when their event is read.
//
// One open-addressing table of 16-byte slots over one arena of names, so an entry
// costs its slot (at a load of 3/8 to 3/4) and its name plus two bytes; no
// allocation per entry, no table per folder.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class EntryIndex {
public:
    struct Entry {
        uint64_t ino = 0;
        bool dir = false;
    };

    // Adds the entry, or replaces what the name held; true when the name was new.
    bool put(int wd, std::string_view name, uint64_t ino, bool dir, bool seen = false);
    // Asks for the memory a later put or find of the name reads, so that a caller
    // with many names at hand waits for several at once rather than one by one.
    void prefetch(int wd, std::string_view name) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[home(wd, name)]);
    }
    // The entry under the name, if any.
    [[nodiscard]] std::optional<Entry> find(int wd, std::string_view name) const;
    // Removes the entry and returns what it held.
    std::optional<Entry> take(int wd, std::string_view name);
    // Marks the entry as seen (see rebuild); false when the name is not there.
    bool mark(int wd, std::string_view name);

    // Calls f(wd, name, entry) for every entry, in no particular order.
    void each(const std::function<void(int, std::string_view, Entry)>& f) const;

    // Keeps the entries for which keep(wd, name, entry, seen) is true and drops the
    // rest, with the names' arena packed again; every seen mark is cleared.
    void rebuild(const std::function<bool(int, std::string_view, Entry, bool)>& keep);

    [[nodiscard]] size_t size() const { return count_; }
    // Bytes held by the table and the arena.
    [[nodiscard]] size_t bytes() const {
        return slots_.capacity() * sizeof(Slot) + arena_.capacity();
    }

private:
    struct Slot {
        uint64_t ino;
        int32_t wd;
        uint32_t ref; // arena offset + 1; 0 = empty
    };
    // Arena record: length byte, flags byte, the name's bytes.
    static constexpr uint8_t dirFlag = 1, seenFlag = 2;

    [[nodiscard]] size_t home(int wd, std::string_view name) const;
    [[nodiscard]] std::string_view nameAt(uint32_t ref) const {
        return {arena_.data() + ref + 1, uint8_t(arena_[ref - 1])};
    }
    [[nodiscard]] uint8_t& flagsAt(uint32_t ref) { return reinterpret_cast<uint8_t&>(arena_[ref]); }
    [[nodiscard]] uint8_t flagsAt(uint32_t ref) const { return uint8_t(arena_[ref]); }
    // The slot holding the name, or the empty slot where it would go.
    [[nodiscard]] size_t probe(int wd, std::string_view name) const;
    void erase(size_t i);
    void grow();
    uint32_t store(std::string_view name, uint8_t flags);
    void maybePack();

    std::vector<Slot> slots_;
    std::vector<char> arena_;
    size_t count_ = 0;
    size_t dead_ = 0; // arena bytes of names no longer in the table
    int shift_ = 64;  // 64 - log2(slots)
};

} // namespace platform
