// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The table of watches a walk has claimed for listing (see watch_listing.h).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The watches claimed in one walk, with the paths they were claimed under: one
// open-addressed table and one buffer of paths rather than two allocations per
// folder. Those landed on the helpers' own heaps, which grow a page per system
// call, each holding up every thread's page faults, and were all freed again on
// the calling thread once the walk was over.
class WatchClaims {
public:
    // The path wd was claimed under, if it is claimed.
    [[nodiscard]] std::optional<std::string> find(int wd) const {
        const Slot* s = slot(wd);
        if (!s) return std::nullopt;
        return paths_.substr(s->at, s->length);
    }
    // Claims wd under path; if it is claimed already, the path it was claimed
    // under instead.
    std::optional<std::string> add(int wd, const std::string& path) {
        if (auto first = find(wd)) return first;
        if ((used_ + 1) * 2 > slots_.size()) grow();
        Slot& s = vacant(wd);
        if (s.wd == 0) ++used_;
        s = {wd, uint32_t(path.size()), paths_.size()};
        paths_ += path;
        return std::nullopt;
    }
    void erase(int wd) {
        if (Slot* s = slot(wd)) s->wd = erased;
    }

private:
    static constexpr int erased = -1; // watches are positive; 0 is an empty slot
    struct Slot {
        int wd = 0;
        uint32_t length = 0;
        size_t at = 0;
    };
    [[nodiscard]] size_t home(int wd) const {
        return size_t((uint64_t(uint32_t(wd)) * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
    }
    [[nodiscard]] const Slot* slot(int wd) const {
        if (slots_.empty()) return nullptr;
        for (size_t i = home(wd);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].wd == wd) return &slots_[i];
            if (slots_[i].wd == 0) return nullptr;
        }
    }
    Slot* slot(int wd) { return const_cast<Slot*>(std::as_const(*this).slot(wd)); }
    // The first slot on wd's way that holds nothing (empty or erased).
    Slot& vacant(int wd) {
        size_t i = home(wd);
        while (slots_[i].wd > 0) i = (i + 1) & (slots_.size() - 1);
        return slots_[i];
    }
    // Twice the room, leaving the erased slots behind.
    void grow() {
        std::vector<Slot> old(std::max<size_t>(64, slots_.size() * 2));
        old.swap(slots_);
        used_ = 0;
        for (const Slot& s : old)
            if (s.wd > 0) {
                vacant(s.wd) = s;
                ++used_;
            }
    }

    std::vector<Slot> slots_;
    std::string paths_;
    size_t used_ = 0; // slots not empty, the erased ones too
};

} // namespace platform
