// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/item_facts.h"

#include "platform/folder_fd.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace core {

bool asksAbout(const Node& node) {
    return node.local != 0 && node.name() != ".DS_Store";
}

namespace {

// Children fetched per claim: small enough that the pass, waiting for a folder a
// helper has begun, can take part of it.
constexpr size_t chunk = 64;
// Folders with subfolders up to this size are fetched by the planner itself.
constexpr size_t plannerFetches = 256;
// Helpers beside the planner and the pass. Each request takes a microsecond or two, and
// every further helper adds wake-ups across processors that cost more than the requests
// it takes over; on a busy machine a pass with one helper per processor took five to
// ten times as long as one with a single helper.
constexpr unsigned maxWorkers = 2;

// Whether the pass will enter a folder with these facts, unless the private keep state
// or a stop or the limit says otherwise: not marked Keep Downloaded, the mark readable,
// not a package. Nothing is fetched below a folder the pass never enters.
bool enters(const ItemFacts& f) {
    return f.pinned == platform::AttrProbe::missing && !f.status.isPackage.value_or(false);
}

} // namespace

struct FactsAhead::Batch {
    const Node* folder;
    int fd;              // the fetchers' own descriptor of the folder; -1: asked by path
    std::string dirPath; // the folder's path and a slash
    std::vector<ItemFacts> facts;
    size_t count;
    std::atomic<size_t> next{0};    // first unclaimed child
    std::atomic<size_t> fetched{0}; // children done
    bool complete = false;          // under m_
    // The planner and the pass, while they read the facts; the last one frees them
    // once every child is fetched (a batch cut short by a stop goes with the rest).
    std::atomic<int> readers{2};
    void release() {
        if (readers.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
            fetched.load(std::memory_order_acquire) == count)
            std::vector<ItemFacts>().swap(facts);
    }
};

FactsAhead::FactsAhead(platform::System& sys, const Node& root, std::string pinned)
    : sys_(sys), root_(root), pinned_(std::move(pinned)),
      window_(size_t(std::clamp(platform::descriptorLimit() / 8, 4, 256))),
      heldCap_(size_t(std::clamp(platform::descriptorLimit() / 8, 4, 256))) {
    const unsigned helpers = std::min(maxWorkers, std::max(platform::usableProcessors(), 2u) - 1);
    try {
        planner_ = std::thread([this] { plan(); });
        for (unsigned i = 0; i < helpers; ++i) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Fewer threads: the pass itself fetches what nobody else does.
        if (!planner_.joinable()) planned_ = true;
    }
}

FactsAhead::~FactsAhead() {
    {
        std::lock_guard lock(m_);
        stopping_ = true;
    }
    workCv_.notify_all();
    doneCv_.notify_all();
    windowCv_.notify_all();
    if (planner_.joinable()) planner_.join();
    for (std::thread& t : workers_) t.join();
    for (auto& b : all_)
        if (!b->complete && b->fd >= 0) close(b->fd);
}

FactsAhead::Batch* FactsAhead::spawn(const Node& folder, int fd, std::string dirPath) {
    auto b = std::make_unique<Batch>();
    b->folder = &folder;
    // Its own descriptor, closed when the last child is fetched, whatever the planner
    // does with its own.
    b->fd = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    b->dirPath = std::move(dirPath);
    b->count = folder.children().size();
    b->facts.resize(b->count);
    // A small folder with subfolders is fetched by the planner itself as soon as it
    // goes on below it: handing it to a helper would only add a wake-up to the wait.
    const auto kids = folder.children();
    const bool planners = b->count <= plannerFetches &&
                          std::any_of(kids.begin(), kids.end(),
                                      [](const Node& c) { return c.isDir() && asksAbout(c); });
    Batch* raw = b.get();
    bool wake = false, waiting = false;
    {
        std::lock_guard lock(m_);
        all_.push_back(std::move(b));
        out_.push_back(raw);
        ++spawned_;
        if (raw->count == 0) {
            if (raw->fd >= 0) close(raw->fd);
            raw->complete = true;
        } else if (!planners) {
            pending_.push_back(raw);
            wake = idle_ > 0;
        }
        waiting = doneWaiters_ > 0;
    }
    // One helper, which wakes the next when there is more; nobody else unless someone
    // waits: waking every thread for every folder costs more than the requests.
    if (wake) workCv_.notify_one();
    if (waiting) doneCv_.notify_all();
    return raw;
}

void FactsAhead::claim(Batch& b) {
    std::string path;
    while (claimChunk(b, path)) {
    }
}

bool FactsAhead::claimChunk(Batch& b, std::string& path) {
    const size_t begin = b.next.fetch_add(chunk, std::memory_order_relaxed);
    if (begin >= b.count) return false;
    const size_t end = std::min(b.count, begin + chunk);
    const auto kids = b.folder->children();
    for (size_t i = begin; i < end; ++i) {
        const Node& c = kids[i];
        if (!asksAbout(c)) continue;
        // Names are NUL-terminated in the tree's arena.
        const char* name = c.name().data();
        path.assign(b.dirPath).append(c.name());
        ItemFacts& f = b.facts[i];
        f.status = sys_.itemStatusAt(b.fd, name, path, c.isDir());
        f.pinned = sys_.probeAttributeAt(b.fd, name, path, pinned_);
    }
    const size_t n = end - begin;
    if (b.fetched.fetch_add(n, std::memory_order_acq_rel) + n == b.count) {
        if (b.fd >= 0) close(b.fd);
        // A deep folder's path is long: only the batches being fetched keep theirs.
        std::string().swap(b.dirPath);
        bool waiting = false;
        {
            std::lock_guard lock(m_);
            b.complete = true;
            waiting = doneWaiters_ > 0;
        }
        if (waiting) doneCv_.notify_all();
    }
    return true;
}

FactsAhead::Batch* FactsAhead::pendingWork() {
    while (!pending_.empty() &&
           pending_.front()->next.load(std::memory_order_relaxed) >= pending_.front()->count)
        pending_.pop_front();
    return pending_.empty() ? nullptr : pending_.front();
}

bool FactsAhead::finish(Batch& b) {
    claim(b);
    std::string path;
    std::unique_lock lock(m_);
    while (!b.complete && !stopping_) {
        // Someone else is fetching the rest of b: rather than sleep, fetch what
        // comes after it, one chunk at a time so that b is not kept waiting.
        if (Batch* other = pendingWork()) {
            lock.unlock();
            claimChunk(*other, path);
            lock.lock();
            continue;
        }
        ++doneWaiters_;
        doneCv_.wait(lock, [&] { return b.complete || stopping_; });
        --doneWaiters_;
    }
    return b.complete;
}

void FactsAhead::work() {
    std::unique_lock lock(m_);
    for (;;) {
        ++idle_;
        workCv_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
        --idle_;
        if (stopping_) return;
        Batch* b = pendingWork();
        if (!b) continue;
        const size_t next = b->next.load(std::memory_order_relaxed);
        // More chunks here or more batches behind it: one more helper.
        if (idle_ > 0 && (next + chunk < b->count || pending_.size() > 1)) workCv_.notify_one();
        lock.unlock();
        claim(*b);
        lock.lock();
    }
}

// Walks the tree in the pass's order and hands out one batch per folder the pass will
// enter, at most window_ ahead of it. Entering a folder needs its facts from its
// parent's batch, so the planner waits for (and helps with) that batch first.
//
// Descriptors: each folder is opened relative to its parent's, never following a link.
// The planner keeps the descriptors of the folders it is in, up to heldCap_ of them;
// past that it closes the shallowest ones (the root's aside) and, should it need one
// again, opens that folder from the nearest ancestor still open.
void FactsAhead::plan() {
    struct Frame {
        const Node* folder;
        Batch* batch;
        int fd;
        size_t next;
        size_t pathLen; // of the folder's path and its slash in `path`
    };
    std::vector<Frame> stack;
    size_t held = 0, trimFrom = 1;
    std::string path = root_.path(); // the innermost folder's path and a slash
    const int rootFd = platform::openFolder(path);
    held += rootFd >= 0;
    if (path.empty() || path.back() != '/') path += '/';
    stack.push_back({&root_, spawn(root_, rootFd, path), rootFd, 0, path.size()});

    auto reopen = [&](size_t k) {
        size_t j = k;
        while (j > 0 && stack[j].fd < 0) --j;
        if (stack[j].fd < 0) return -1;
        std::string rel;
        for (size_t i = j + 1; i <= k; ++i) {
            if (!rel.empty()) rel += '/';
            rel.append(stack[i].folder->name());
        }
        return platform::openFolderBelow(stack[j].fd, rel);
    };

    bool stopped = false;
    while (!stack.empty() && !stopped) {
        Frame& f = stack.back();
        const auto kids = f.folder->children();
        while (f.next < kids.size() && !(kids[f.next].isDir() && asksAbout(kids[f.next]))) ++f.next;
        if (f.next == kids.size()) {
            if (f.fd >= 0) close(f.fd), --held;
            f.batch->release();
            stack.pop_back();
            if (!stack.empty()) path.resize(stack.back().pathLen);
            trimFrom = std::min(trimFrom, std::max<size_t>(stack.size(), 1));
            continue;
        }
        const size_t i = f.next++;
        if (!finish(*f.batch)) break;
        if (!enters(f.batch->facts[i])) continue;
        if (f.fd < 0) {
            f.fd = reopen(stack.size() - 1);
            held += f.fd >= 0;
        }
        const Node& c = kids[i];
        const int fd = f.fd >= 0 ? platform::openFolderAt(f.fd, c.name().data()) : -1;
        {
            std::unique_lock lock(m_);
            plannerWaits_ = true;
            windowCv_.wait(lock, [&] { return stopping_ || spawned_ - taken_ < window_; });
            plannerWaits_ = false;
            stopped = stopping_;
        }
        if (stopped) {
            if (fd >= 0) close(fd);
            break;
        }
        held += fd >= 0;
        path.append(c.name()).push_back('/');
        stack.push_back({&c, spawn(c, fd, path), fd, 0, path.size()});
        // Too many kept: the shallowest go first, below the root.
        for (; held > heldCap_ && trimFrom + 1 < stack.size(); ++trimFrom)
            if (stack[trimFrom].fd >= 0) close(stack[trimFrom].fd), stack[trimFrom].fd = -1, --held;
    }
    for (const Frame& f : stack) {
        if (f.fd >= 0) close(f.fd);
        f.batch->release();
    }
    {
        std::lock_guard lock(m_);
        planned_ = true;
    }
    doneCv_.notify_all();
}

const FactsAhead::Batch* FactsAhead::take(const Node& folder) {
    std::unique_lock lock(m_);
    for (;;) {
        ++doneWaiters_;
        doneCv_.wait(lock, [&] { return !out_.empty() || planned_; });
        --doneWaiters_;
        if (out_.empty()) return nullptr;
        Batch* b = out_.front();
        out_.pop_front();
        ++taken_;
        // The planner goes on once half the window is free, not at every folder.
        if (plannerWaits_ && spawned_ - taken_ <= window_ / 2) windowCv_.notify_one();
        // Folders the pass does not enter after all (a stop, the limit, the private keep
        // state) are passed over.
        if (b->folder != &folder) {
            b->release();
            continue;
        }
        lock.unlock();
        return finish(*b) ? b : nullptr;
    }
}

const ItemFacts& FactsAhead::at(const Batch& batch, size_t index) {
    return batch.facts[index];
}

void FactsAhead::done(const Batch* batch) {
    // Complete, since take() gave it: nobody writes it any more.
    if (batch) const_cast<Batch*>(batch)->release();
}

} // namespace core
