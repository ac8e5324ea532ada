// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the eviction pass asks about each item before it decides it: the item's status
// and whether it is marked Keep Downloaded. FactsAhead fetches them a little ahead of
// the pass, on helper threads, relative to each folder's open descriptor, in the order
// the pass will want them; the pass still decides one item at a time in its own order.

#include "core/node.h"
#include "platform/system.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace core {

struct ItemFacts {
    platform::ItemStatus status;
    platform::AttrProbe pinned = platform::AttrProbe::failed; // the Keep Downloaded mark
};

// The cheap tests: whether the pass asks about the node at all (stop and limit aside).
[[nodiscard]] bool asksAbout(const Node& node);

class FactsAhead {
public:
    struct Batch; // the facts of one folder's children

    // Starts fetching over the tree below root, probing the attribute `pinned` for the
    // keep state.
    FactsAhead(platform::System& sys, const Node& root, std::string pinned);
    // Stops fetching; facts still wanted are dropped.
    ~FactsAhead();
    FactsAhead(const FactsAhead&) = delete;
    FactsAhead& operator=(const FactsAhead&) = delete;

    // The facts of folder's children, once all are fetched; null when the folder was
    // not fetched (the caller then asks itself). The root comes first, then the folders
    // the pass enters, in the order it enters them.
    [[nodiscard]] const Batch* take(const Node& folder);
    // The facts of child `index` of the batch's folder, valid while the batch is kept.
    [[nodiscard]] static const ItemFacts& at(const Batch& batch, size_t index);
    // The pass is done with the batch's folder.
    void done(const Batch* batch);

private:
    Batch* spawn(const Node& folder, int fd, std::string dirPath);
    void plan();
    void work();
    // Fetches unclaimed children of b until none are left.
    void claim(Batch& b);
    // Fetches one chunk of b's unclaimed children; false when none were left.
    bool claimChunk(Batch& b, std::string& path);
    // The first batch with unclaimed children (under m_), or null.
    Batch* pendingWork();
    // Claims what is left of b, then helps with later batches until all of b is
    // fetched; false when stopping.
    bool finish(Batch& b);

    platform::System& sys_;
    const Node& root_;
    const std::string pinned_;
    const size_t window_;  // folders fetched ahead of the pass at most
    const size_t heldCap_; // descriptors the planner keeps for the folders it is in

    std::mutex m_; // guards everything below
    std::condition_variable workCv_, doneCv_, windowCv_;
    std::deque<Batch*> pending_; // batches with children not yet claimed
    std::deque<Batch*> out_;     // batches in the pass's order, not yet taken
    std::vector<std::unique_ptr<Batch>> all_;
    size_t spawned_ = 0, taken_ = 0;
    bool stopping_ = false, planned_ = false, plannerWaits_ = false;
    int doneWaiters_ = 0;
    size_t idle_ = 0; // helpers waiting for work
    std::thread planner_;
    std::vector<std::thread> workers_;
};

} // namespace core
