// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/entry_index.h"

#include <cstring>

namespace platform {
namespace {

constexpr size_t firstSlots = 1024;
constexpr uint64_t golden = 0x9E3779B97F4A7C15ull;

uint64_t hashOf(int wd, std::string_view name) {
    // FNV-1a over the name, then the watch mixed in; the table takes the top bits
    // of a multiplicative hash of it.
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : name) h = (h ^ c) * 0x100000001b3ull;
    return (h ^ (uint64_t(uint32_t(wd)) * golden)) * golden;
}

} // namespace

size_t EntryIndex::home(int wd, std::string_view name) const {
    return size_t(hashOf(wd, name) >> shift_);
}

size_t EntryIndex::probe(int wd, std::string_view name) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = home(wd, name);; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.ref == 0 || (s.wd == wd && nameAt(s.ref) == name)) return i;
    }
}

uint32_t EntryIndex::store(std::string_view name, uint8_t flags) {
    const size_t at = arena_.size();
    arena_.resize(at + 2 + name.size());
    arena_[at] = char(uint8_t(name.size()));
    arena_[at + 1] = char(flags);
    std::memcpy(arena_.data() + at + 2, name.data(), name.size());
    return uint32_t(at + 1);
}

void EntryIndex::grow() {
    std::vector<Slot> old = std::move(slots_);
    const size_t n = old.empty() ? firstSlots : old.size() * 2;
    slots_.assign(n, Slot{0, 0, 0});
    shift_ = 64 - __builtin_ctzll(n);
    const size_t mask = n - 1;
    // The names lie in the arena in another order than the slots: each is fetched
    // a few slots ahead, so that hashing it does not wait for memory.
    constexpr size_t ahead = 16;
    for (size_t k = 0; k < old.size(); ++k) {
        if (k + ahead < old.size() && old[k + ahead].ref != 0)
            __builtin_prefetch(arena_.data() + old[k + ahead].ref - 1);
        const Slot& s = old[k];
        if (s.ref == 0) continue;
        size_t i = home(s.wd, nameAt(s.ref));
        while (slots_[i].ref != 0) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

bool EntryIndex::put(int wd, std::string_view name, uint64_t ino, bool dir, bool seen) {
    if (name.empty() || name.size() > 255) return false;
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    const size_t i = probe(wd, name);
    const uint8_t flags = uint8_t((dir ? dirFlag : 0) | (seen ? seenFlag : 0));
    Slot& s = slots_[i];
    if (s.ref != 0) {
        s.ino = ino;
        flagsAt(s.ref) = flags;
        return false;
    }
    s = Slot{ino, wd, store(name, flags)};
    ++count_;
    return true;
}

std::optional<EntryIndex::Entry> EntryIndex::find(int wd, std::string_view name) const {
    if (slots_.empty()) return std::nullopt;
    const Slot& s = slots_[probe(wd, name)];
    if (s.ref == 0) return std::nullopt;
    return Entry{s.ino, bool(flagsAt(s.ref) & dirFlag)};
}

bool EntryIndex::mark(int wd, std::string_view name) {
    if (slots_.empty()) return false;
    const Slot& s = slots_[probe(wd, name)];
    if (s.ref == 0) return false;
    flagsAt(s.ref) |= seenFlag;
    return true;
}

std::optional<EntryIndex::Entry> EntryIndex::take(int wd, std::string_view name) {
    if (slots_.empty()) return std::nullopt;
    const size_t i = probe(wd, name);
    const Slot s = slots_[i];
    if (s.ref == 0) return std::nullopt;
    const Entry e{s.ino, bool(flagsAt(s.ref) & dirFlag)};
    dead_ += 2 + nameAt(s.ref).size();
    erase(i);
    --count_;
    maybePack();
    return e;
}

// Linear probing's deletion without tombstones: later slots of the same run move
// back into the hole when their home lies at or before it.
void EntryIndex::erase(size_t i) {
    const size_t mask = slots_.size() - 1;
    for (size_t j = (i + 1) & mask; slots_[j].ref != 0; j = (j + 1) & mask) {
        const size_t k = home(slots_[j].wd, nameAt(slots_[j].ref));
        const bool movable = i <= j ? (k <= i || k > j) : (k <= i && k > j);
        if (movable) {
            slots_[i] = slots_[j];
            i = j;
        }
    }
    slots_[i] = Slot{0, 0, 0};
}

// Deleted names stay in the arena until they are half of it; then it is packed.
void EntryIndex::maybePack() {
    if (dead_ < 64 * 1024 || dead_ * 2 < arena_.size()) return;
    rebuild([](int, std::string_view, Entry, bool) { return true; });
}

void EntryIndex::each(const std::function<void(int, std::string_view, Entry)>& f) const {
    for (const Slot& s : slots_)
        if (s.ref != 0) f(s.wd, nameAt(s.ref), Entry{s.ino, bool(flagsAt(s.ref) & dirFlag)});
}

void EntryIndex::rebuild(const std::function<bool(int, std::string_view, Entry, bool)>& keep) {
    // The old table and arena are walked as they stand; the kept names go to a new arena.
    std::vector<Slot> old = std::move(slots_);
    std::vector<char> packed;
    struct Kept {
        uint64_t ino;
        int32_t wd;
        uint32_t ref;
    };
    std::vector<Kept> kept;
    for (const Slot& s : old) {
        if (s.ref == 0) continue;
        const uint8_t flags = flagsAt(s.ref);
        const std::string_view name = nameAt(s.ref);
        if (!keep(s.wd, name, Entry{s.ino, bool(flags & dirFlag)}, flags & seenFlag)) continue;
        const size_t at = packed.size();
        packed.resize(at + 2 + name.size());
        packed[at] = char(uint8_t(name.size()));
        packed[at + 1] = char(flags & dirFlag);
        std::memcpy(packed.data() + at + 2, name.data(), name.size());
        kept.push_back({s.ino, s.wd, uint32_t(at + 1)});
    }
    old = {};
    arena_ = std::move(packed);
    dead_ = 0;
    size_t n = firstSlots;
    while (kept.size() * 2 > n) n *= 2; // half full at most, room to grow again
    slots_.assign(n, Slot{0, 0, 0});
    shift_ = 64 - __builtin_ctzll(n);
    const size_t mask = n - 1;
    for (const Kept& k : kept) {
        size_t i = home(k.wd, nameAt(k.ref));
        while (slots_[i].ref != 0) i = (i + 1) & mask;
        slots_[i] = Slot{k.ino, k.wd, k.ref};
    }
    count_ = kept.size();
}

} // namespace platform
