// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The eviction pass: walks a measured tree and removes the local copies of items
// that are safely in iCloud and not needed here now, under a fixed order of safety
// tests, counting every decision in an Outcome.

#include "core/node.h"
#include "core/outcome.h"
#include "core/scan.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string>

namespace platform {
class System;
}
namespace bridge {
class Bridge;
}

namespace core {

struct ItemFacts; // core/item_facts.h

// A stop request shared between a pass and whoever may stop it; every access locks.
class StopFlag {
public:
    bool on() const;
    void setOn(bool value);

private:
    mutable std::mutex lock_;
    bool value_ = false;
};

class Cleaner {
public:
    // Called after each counted removal (dry: each planned one) with the outcome so far
    // (valid during the call only; copy what is kept) and the last path component of
    // the item.
    using Report = std::function<void(const Outcome&, std::string)>;

    // Works through sys; keep state and removal go through bridge, by default the
    // process-wide one.
    explicit Cleaner(platform::System& sys, bridge::Bridge* bridge = nullptr);

    // One pass over the children of root. Items touched less than grace seconds ago
    // stay (grace <= 0: no such test); at most limit items are removed or, dry,
    // planned; a dry pass removes nothing and leaves times() unchanged. Runs on the
    // calling thread; one pass at a time per Cleaner.
    [[nodiscard]] Outcome run(const std::string& root, int64_t grace, bool dry, int64_t limit,
                              StopFlag& stop, const Report& report);
    // The same over cloudRoot() without a limit.
    [[nodiscard]] Outcome run(int64_t grace, bool dry, StopFlag& stop, const Report& report);
    // The same over a tree measured already, so that a caller that needs the tree's
    // figures too walks once. `now` was taken from clock() before that walk began.
    [[nodiscard]] Outcome run(const Tree& tree, int64_t now, int64_t grace, bool dry, int64_t limit,
                              StopFlag& stop, const Report& report);

    // How often this Cleaner has removed each path's local copy; it only grows.
    const std::map<std::string, int64_t>& times() const { return times_; }

    // Where a pass takes its `now` from: the current time on the clock the walk and
    // the file times use, unless a test moves it.
    std::function<std::time_t()> clock = [] { return std::time_t(preciseNow()); };

private:
    struct Pass;
    // The tests that need neither the node's path nor a system request, in their
    // order: the stop, the limit, then asksAbout. False: the node is passed over.
    static bool passesCheapTests(const Node& node, Pass& pass);
    // Decides one node that passed them from its facts (null: asked now); true when
    // the pass goes on with its children.
    bool visit(const Node& node, const std::string& path, const ItemFacts* facts, Pass& pass);
    bool isOpen(const Node& node);

    platform::System& sys_;
    bridge::Bridge* bridge_;
    std::map<std::string, int64_t> times_;
};

} // namespace core
