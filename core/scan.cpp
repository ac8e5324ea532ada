// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scan.h"
#include "core/node.h"
#include "platform/dir.h"
#include "platform/memory.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <type_traits>

namespace core {

int64_t preciseNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec);
}

namespace {
// touchedOf's body, which the walk inlines: it asks it once per file.
inline int64_t lastTouch(const platform::EntryStatus& st, int64_t now) {
    if (st.blocks == 0) return 0;
    int64_t best = 0;
    for (int64_t t : {st.modified, st.changed, st.accessed})
        if (t <= now && t > best) best = t;
    return best;
}
} // namespace

int64_t touchedOf(const platform::EntryStatus& st, int64_t now) {
    return lastTouch(st, now);
}

Piece::~Piece() {
    if (mapped_)
        platform::unmapMemory(at_, size_);
    else
        delete[] at_;
}

static_assert(sizeof(Node) <= 56, "a node is one entry of a possibly huge tree");

void Node::appendPath(std::string& out) const {
    // The ancestors, root first, gathered without recursion so that any depth works.
    thread_local std::vector<const Node*> chain;
    chain.clear();
    for (const Node* n = this; n; n = n->parent_) chain.push_back(n);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin() && (out.empty() || out.back() != '/')) out += '/';
        out.append((*it)->name_, (*it)->nameLen_);
    }
}

std::string Node::path() const {
    std::string out;
    appendPath(out);
    return out;
}

namespace {

// Each worker's blocks grow from small (a cache folder keeps little) to a size where
// the unused tail of its last block stays negligible. They come from pieces of the
// tree's memory that grow from a few blocks to huge pages.
constexpr size_t firstBlock = 4 * 1024;
constexpr size_t largestBlock = 64 * 1024;
constexpr size_t firstPiece = 16 * 1024;
constexpr size_t largestHeapPiece = 64 * 1024; // bigger ones are mapped
// Helpers start only once this many folders wait, so small trees stay on one thread;
// from then on the tree is known to be big, and a helper starts for every folder that
// waits with no idle worker to take it.
constexpr size_t helperThreshold = 32;
constexpr unsigned maxWorkers = 32;
// A folder with more entries to stat than this shares its status calls with the other
// workers, a chunk at a time; below it one thread is quicker than waking others.
constexpr size_t sharedListing = 8192;
constexpr size_t chunkEntries = 4096;
// Folders up to this many children are sorted in place by insertion, without the
// buffer a merge sort takes.
constexpr size_t insertionSort = 32;
// One key in this many of each sorted chunk is a candidate to cut a shared sort at.
constexpr size_t sampleStep = 64;

// What the walk knows of one listed entry until its node is made.
struct Entry {
    int64_t local, total, touched;
    const char* name; // in the tree's arena, NUL-terminated
    uint16_t nameLen;
    bool dir;
    bool skip; // its status could not be read, or it is neither file nor folder
};

// A file of a shared listing in the order its folder's children take: larger `local`
// first, equal ones in listing order. No two keys are equal, so cutting the keys at
// any key and sorting the pieces apart gives the same order as one stable sort.
struct Key {
    int64_t local;
    uint32_t index; // in the listing
};
// A function object rather than a function, so that the sorts inline it.
constexpr auto before = [](const Key& a, const Key& b) {
    return a.local > b.local || (a.local == b.local && a.index < b.index);
};

// What one chunk of a shared listing holds once its status calls are done.
struct ChunkSum {
    int64_t local = 0, total = 0, touched = 0;
    uint32_t kept = 0;    // entries that become children
    uint32_t folders = 0; // of which folders
};

// One chunk of a listing: its entries and, once their status calls are done, its sums
// and its files' keys in their order.
struct Chunk {
    Entry entries[chunkEntries];
    Key keys[chunkEntries];
    ChunkSum sum;
    size_t count = 0; // entries listed into it
};

// One listing's entries, in chunks: a long listing grows without copying, and the
// chunks are what the other workers take to stat while the listing goes on. The first
// chunk comes from the heap; the others, which only a wide folder needs and fills,
// are mapped with their pages made at once, since the listing that fills them is the
// one step of a wide folder no other worker can share. A listed chunk never moves.
class Entries {
public:
    // Entries are numbered in 32 bits.
    static constexpr size_t maxChunks = (size_t(1) << 32) / chunkEntries - 1;

    Entries() = default;
    Entries(const Entries&) = delete;
    Entries& operator=(const Entries&) = delete;
    ~Entries() {
        for (size_t b = 1; b < blocks_.size(); ++b) {
            blocks_[b]->~Chunk();
            platform::unmapMemory(blocks_[b], chunkBytes);
        }
        if (!blocks_.empty()) delete blocks_[0];
    }
    void clear() { size_ = 0; }
    bool full() const { return size_ == maxChunks * chunkEntries; }
    Entry& push() {
        const size_t c = size_ / chunkEntries;
        if (size_ % chunkEntries == 0) {
            if (c == blocks_.size()) grow();
            blocks_[c]->count = 0;
        }
        ++size_;
        return blocks_[c]->entries[blocks_[c]->count++];
    }
    size_t size() const { return size_; }
    size_t chunks() const { return (size_ + chunkEntries - 1) / chunkEntries; }
    Chunk& chunk(size_t c) const { return *blocks_[c]; }
    const Entry& operator[](size_t i) const {
        return blocks_[i / chunkEntries]->entries[i % chunkEntries];
    }

private:
    static constexpr size_t chunkBytes = (sizeof(Chunk) + 4095) / 4096 * 4096;
    [[gnu::noinline]] void grow() {
        if (blocks_.empty()) {
            blocks_.push_back(new Chunk);
            return;
        }
        // Room for every chunk at once: the list never moves while others read it.
        if (blocks_.size() == 1) blocks_.reserve(maxChunks);
        blocks_.push_back(new (platform::mapMemory(chunkBytes, platform::Backing::now)) Chunk);
    }
    std::vector<Chunk*> blocks_;
    size_t size_ = 0;
};

// The tree's memory, shared by the workers, in pieces that double in size: from the
// heap while small, so that a small tree takes little and costs no mapping, then
// mapped from the system, and from 2 MB on backed by huge pages, so that a big tree
// faults a huge page at a time instead of page by page. Beyond its nodes and names a
// big tree holds the unused rest of its last huge page and of each worker's block.
class Memory {
public:
    // `bytes` from the current piece, 8-aligned, mapping a new piece when it is full;
    // more than a block (a wide folder's children) gets a piece of its own.
    char* take(size_t bytes) {
        bytes = (bytes + 7) & ~size_t(7);
        char* p = nullptr;
        std::span<char> fresh; // a new piece whose pages are to be made at once
        {
            std::lock_guard lock(m_);
            if (bytes > largestBlock) {
                p = map(bytes, fresh);
            } else {
                if (bytes > room_) {
                    room_ = std::max(grow_, bytes);
                    at_ = map(room_, fresh);
                    grow_ = std::min(grow_ * 2, largestPiece);
                }
                p = at_;
                at_ += bytes;
                room_ -= bytes;
            }
        }
        // Outside the lock: making up to a megabyte of pages takes a while on some
        // machines, and a worker that waits for the lock sleeps, then wakes late when
        // the processors are busy. The others take their blocks from the piece meanwhile.
        if (!fresh.empty()) platform::makePages(fresh.data(), fresh.size());
        return p;
    }
    void moveInto(std::vector<Piece>& out) {
        for (Piece& p : pieces_) out.push_back(std::move(p));
        pieces_.clear();
    }

private:
    // A piece of at least `bytes`, on huge pages from a huge page up; `fresh` is set to
    // a piece whose pages the caller is to make.
    char* map(size_t& bytes, std::span<char>& fresh) {
        pieces_.reserve(pieces_.size() + 1);
        if (bytes <= largestHeapPiece) {
            // A small tree's pieces, from the heap, which has them at hand.
            pieces_.emplace_back(new char[bytes], bytes, false);
            return pieces_.back().at();
        }
        const size_t round = bytes >= platform::hugePage ? platform::hugePage : pageBytes;
        bytes = (bytes + round - 1) / round * round;
        // A piece below a huge page is mapped only once the tree is about its size,
        // so it will soon be used in full: its pages are made at once, by the caller
        // once the lock is released.
        const bool huge = round == platform::hugePage;
        char* at = static_cast<char*>(
            platform::mapMemory(bytes, huge ? platform::Backing::huge : platform::Backing::touch));
        pieces_.emplace_back(at, bytes, true);
        if (!huge) fresh = {at, bytes};
        return at;
    }

    static constexpr size_t pageBytes = 4096;
    static constexpr size_t largestPiece = 64 * platform::hugePage;
    std::mutex m_;
    std::vector<Piece> pieces_;
    char* at_ = nullptr;
    size_t room_ = 0;
    size_t grow_ = firstPiece;
};

// One worker's blocks of the tree's memory, for nodes and for names.
class Arena {
public:
    explicit Arena(Memory& memory) : memory_(memory) {}
    Node* nodes(size_t n) { return reinterpret_cast<Node*>(take(nodes_, n * sizeof(Node))); }
    char* chars(size_t n) { return take(chars_, n); }

private:
    struct Cursor {
        char* next = nullptr;
        size_t room = 0;
        size_t grow = firstBlock;
    };
    // Nodes and names use separate blocks: node sizes are multiples of 8, so node
    // blocks stay aligned without padding, and names pack byte by byte.
    char* take(Cursor& c, size_t bytes) {
        if (bytes > c.room) [[unlikely]]
            refill(c, bytes);
        char* p = c.next;
        c.next += bytes;
        c.room -= bytes;
        return p;
    }
    [[gnu::noinline]] void refill(Cursor& c, size_t bytes) {
        // A request larger than a block (a wide folder's children) gets its own.
        const size_t size = std::max(bytes, c.grow);
        c.grow = std::min(c.grow * 2, largestBlock);
        c.next = memory_.take(size);
        c.room = size;
    }
    Memory& memory_;
    Cursor nodes_, chars_;
};

} // namespace

// Builds one tree, walking folders on up to one worker per processor.
//
// Each folder is one task: open it, list it, stat its files, lay its children out as
// one array in the worker's arena, and hand its subfolders on as new tasks. A folder
// whose subfolders are all finished is finished in turn by whichever worker finished
// the last of them: its figures are summed and its children sorted, so the tree is the
// same whatever the order the workers took. Workers keep the first subfolder they find
// and share the rest on a common stack, so each goes depth first in listing order.
//
// A folder of many files would keep its status calls on one thread: once its listing
// has more than a few chunks of files, each chunk goes to idle workers (and helpers
// started for the purpose) as soon as it is listed, and the folder's own worker takes
// its share once the listing ends. The worker that stats a chunk also sums it and
// sorts its files; after the last chunk the children are made and merged in sorted
// order by all the workers, piece by piece (see visitShared). Each entry's figures
// land in its own slot and the order is a total one, so the tree is the one a single
// thread makes.
//
// Descriptors: a subfolder is opened relative to its parent's descriptor, which stays
// open only while some of its subfolders are still unopened. Descriptors kept that way
// are bounded; past the bound a folder closes at once and its subfolders are opened by
// their relative path from the nearest ancestor still open, never following a link.
// A worker that stats part of a shared listing holds one more, its own, meanwhile.
class Scanner {
public:
    Scanner(int64_t now, std::string rootPath)
        : now_(now), rootPath_(std::move(rootPath)),
          heldCap_(std::clamp(platform::descriptorLimit() / 4, 8, 1024)),
          workerCap_(std::clamp(
              std::min(platform::usableProcessors(), unsigned(platform::descriptorLimit() / 8)), 1u,
              maxWorkers)) {}

    TreePtr run() {
        workers_.push_back(std::make_unique<Worker>(memory_));
        Worker& self = *workers_.back();
        Node* root = new (self.arena.nodes(1)) Node();
        root->dir_ = true;
        root->name_ = self.arena.chars(rootPath_.size() + 1);
        std::memcpy(const_cast<char*>(root->name_), rootPath_.c_str(), rootPath_.size() + 1);
        root->nameLen_ = uint16_t(rootPath_.size());
        {
            std::lock_guard lock(m_);
            stack_.push_back({root, nullptr});
        }
        work(self);
        // Every helper was started while some work was pending, so all are known now.
        for (std::thread& t : helpers_) t.join();
        auto tree = std::make_shared<Tree>();
        tree->root_ = root;
        memory_.moveInto(tree->pieces_);
        return tree;
    }

private:
    // A listed folder whose subfolders are not all finished yet.
    struct Open {
        Node* node;
        Open* up;
        int fd;                     // fixed once published; -1 when not kept
        std::atomic<int> holders;   // subfolders yet to open from fd (+1 for the root)
        std::atomic<uint32_t> left; // subfolders not finished
    };
    struct Task {
        Node* node;
        Open* up; // null for the root
    };
    struct Worker;
    // Work on one big listing, in parts that any worker may take while the listing's
    // own worker waits for them.
    struct Batch {
        explicit Batch(std::function<void(Worker&, size_t)> f) : run(std::move(f)) {}
        const std::function<void(Worker&, size_t part)> run;
        // Parts that may be taken, set under m_: all of them once the owner takes its
        // share, fewer while a listing still adds chunks.
        std::atomic<size_t> ready{0};
        std::atomic<size_t> next{0}; // the next part to take
        std::mutex m;                // guards users
        std::condition_variable cv;
        int users = 0; // workers other than the owner still inside the batch
        // The folder whose entries the parts stat, or -1. Each worker stats through a
        // descriptor of its own for it: threads that share one open file contend on its
        // reference count at every call, the listing's own reads included.
        int folder = -1;
    };
    struct Worker {
        explicit Worker(Memory& memory) : arena(memory) {}
        Arena arena;
        platform::DirReader reader;
        Entries entries;
        int folder = -1;                         // the folder of the batch's status calls
        std::vector<Key> keys;                   // one piece of a shared sort
        std::vector<std::span<const Key>> empty; // its keys of local 0, run by run
        std::vector<const Entry*> kept;          // a listing's children, in their order
        std::vector<const Entry*> stored;        // of which the files with local bytes
        std::vector<Node> aside;                 // a folder's children while they are sorted
        std::vector<Task> fresh;
    };

    void work(Worker& w) {
        Task t{};
        bool have = false;
        for (;;) {
            if (!have) {
                std::unique_lock lock(m_);
                for (;;) {
                    ++waiting_;
                    Batch* open = nullptr;
                    cv_.wait(lock, [&] {
                        return (open = takeable()) != nullptr || !stack_.empty() || busy_ == 0;
                    });
                    --waiting_;
                    // A big listing's chunks come first: its owner waits for them.
                    if (open) {
                        Batch& b = *open;
                        {
                            std::lock_guard in(b.m);
                            ++b.users;
                        }
                        lock.unlock();
                        runParts(w, b);
                        {
                            std::lock_guard in(b.m);
                            // Notified under the lock: the owner frees the batch only
                            // after taking it, when this worker is done with it.
                            if (--b.users == 0) b.cv.notify_all();
                        }
                        lock.lock();
                        continue;
                    }
                    if (!stack_.empty() || busy_ == 0) break;
                }
                if (stack_.empty()) {
                    lock.unlock();
                    cv_.notify_all();
                    return;
                }
                t = stack_.back();
                stack_.pop_back();
                ++busy_;
            }
            w.fresh.clear();
            visit(w, t);
            // Go on with the first subfolder here; share the others.
            have = !w.fresh.empty();
            if (have) {
                t = w.fresh.back();
                w.fresh.pop_back();
            }
            if (have && w.fresh.empty()) continue;
            size_t wake = 0;
            bool last = false;
            unsigned spawn = 0;
            {
                std::lock_guard lock(m_);
                stack_.insert(stack_.end(), w.fresh.begin(), w.fresh.end());
                if (!have) --busy_;
                wake = std::min(size_t(waiting_), w.fresh.size());
                last = busy_ == 0 && stack_.empty();
                big_ = big_ || stack_.size() >= helperThreshold;
                if (big_ && started_ < workerCap_ && stack_.size() > size_t(waiting_)) {
                    spawn = unsigned(
                        std::min<size_t>(stack_.size() - size_t(waiting_), workerCap_ - started_));
                    started_ += spawn;
                    busy_ += int(spawn); // the walk cannot end before the helpers are known
                }
            }
            if (last)
                cv_.notify_all();
            else
                for (size_t i = 0; i < wake; ++i) cv_.notify_one();
            for (unsigned i = 0; i < spawn; ++i) startHelper();
        }
    }

    // Starts one more worker, outside the lock since a thread takes a while to start;
    // the busy mark taken for it keeps the walk from ending until it is in helpers_.
    void startHelper() {
        auto w = std::make_unique<Worker>(memory_);
        std::thread t;
        try {
            t = std::thread([this, &w = *w] { work(w); });
        } catch (const std::system_error&) {
            // No thread to spare: the running workers carry on.
        }
        bool last = false;
        {
            std::lock_guard lock(m_);
            if (t.joinable()) {
                workers_.push_back(std::move(w));
                helpers_.push_back(std::move(t));
            } else {
                workerCap_ = started_ - 1;
            }
            --busy_;
            last = busy_ == 0 && stack_.empty();
        }
        if (last) cv_.notify_all();
    }

    static bool tryAcquire(Open* o) {
        if (o->fd < 0) return false;
        int h = o->holders.load(std::memory_order_relaxed);
        while (h > 0)
            if (o->holders.compare_exchange_weak(h, h + 1, std::memory_order_acquire)) return true;
        return false;
    }
    void release(Open* o) {
        if (o->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            platform::closeFolder(o->fd);
            held_.fetch_sub(1, std::memory_order_relaxed);
        }
    }

    int openTask(const Task& t) {
        if (!t.up) return platform::openFolder(rootPath_);
        if (t.up->fd >= 0) {
            const int fd = platform::openFolderAt(t.up->fd, t.node->name_);
            release(t.up);
            return fd;
        }
        // The parent was not kept open: walk up to the nearest ancestor that is (the
        // root always is) and open the relative path from there.
        std::vector<std::string_view> parts{t.node->name()};
        Open* a = t.up;
        while (!tryAcquire(a)) {
            parts.push_back(a->node->name());
            a = a->up;
        }
        std::string rel;
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
            if (!rel.empty()) rel += '/';
            rel.append(*it);
        }
        const int fd = platform::openFolderBelow(a->fd, rel);
        release(a);
        return fd;
    }

    void visit(Worker& w, const Task& t) {
        Node& n = *t.node;
        const int fd = openTask(t);
        if (fd < 0) return finish(w, &n, t.up);
        Entries& entries = w.entries;
        entries.clear();
        w.reader.start(fd);
        platform::DirEntry e;
        size_t toStat = 0;
        // Once the listing has more files to stat than one thread should, the chunks
        // listed so far go out to the other workers, and each further one as soon as
        // it is full.
        std::optional<Batch> stat;
        while (!entries.full() && w.reader.next(e)) {
            // The listing's type spares a status call for folders and skipped types.
            if (e.type == platform::EntryType::other) continue;
            const bool dir = e.type == platform::EntryType::folder;
            char* name = w.arena.chars(e.length + 1);
            std::memcpy(name, e.name, e.length + 1);
            entries.push() = {0, 0, 0, name, uint16_t(e.length), dir, false};
            toStat += !dir;
            if (entries.size() % chunkEntries != 0) continue;
            if (stat)
                extend(*stat, entries.chunks());
            else if (toStat > sharedListing && workerCap_ > 1) {
                stat.emplace(statChunk(entries)).folder = fd;
                offer(*stat, entries.chunks(), SIZE_MAX);
            }
        }
        if (!stat && toStat > sharedListing && workerCap_ > 1) {
            stat.emplace(statChunk(entries)).folder = fd;
            offer(*stat, entries.chunks(), entries.chunks());
        }
        if (stat) {
            complete(w, *stat, entries.chunks());
            return visitShared(w, t, fd);
        }
        // Entries whose status failed or that turned out to be neither file nor folder
        // go; the others keep listing order.
        std::vector<const Entry*>& kept = w.kept;
        kept.clear();
        uint32_t subfolders = 0;
        for (size_t c = 0; c < entries.chunks(); ++c) {
            Entry* en = entries.chunk(c).entries;
            const size_t len = entries.chunk(c).count;
            if (toStat > 0) statRange(fd, en, en + len);
            for (size_t i = 0; i < len; ++i) {
                if (en[i].skip) continue;
                kept.push_back(en + i);
                subfolders += en[i].dir;
            }
        }
        // Files alone are sorted before their nodes are made, which then need not
        // move; a folder's figures are known only once it is finished. Only the files
        // that hold local bytes need sorting: the others (empty, evicted) follow them
        // in listing order.
        Node* kids = w.arena.nodes(kept.size());
        if (subfolders == 0) {
            std::vector<const Entry*>& stored = w.stored;
            stored.clear();
            for (const Entry* en : kept)
                if (en->local != 0) stored.push_back(en);
            largestFirst(stored);
            Node* k = kids;
            for (const Entry* en : stored) make(k++, *en, n);
            if (stored.size() < kept.size())
                for (const Entry* en : kept)
                    if (en->local == 0) make(k++, *en, n);
        } else {
            for (size_t i = 0; i < kept.size(); ++i) make(kids + i, *kept[i], n);
        }
        n.children_ = kids;
        n.childCount_ = uint32_t(kept.size());
        descend(w, t, fd, subfolders);
    }

    // The listed folder's children are laid out: close it when they hold no folder,
    // else keep it for them (within the bound) and hand them on as tasks.
    void descend(Worker& w, const Task& t, int fd, uint32_t subfolders) {
        Node& n = *t.node;
        if (subfolders == 0) {
            platform::closeFolder(fd);
            return finish(w, &n, t.up);
        }
        const bool isRoot = !t.up;
        const bool keep = isRoot || held_.fetch_add(1, std::memory_order_relaxed) < heldCap_;
        if (!keep) {
            held_.fetch_sub(1, std::memory_order_relaxed);
            platform::closeFolder(fd);
        }
        auto* o =
            new Open{&n, t.up, keep ? fd : -1, int(keep ? subfolders + isRoot : 0), subfolders};
        // Pushed last to first: the stack gives them back in listing order.
        Node* kids = const_cast<Node*>(n.children_);
        for (size_t i = n.childCount_; i-- > 0;)
            if (kids[i].dir_) w.fresh.push_back({kids + i, o});
    }

    // The status calls of one chunk of a listing shared out, its sums, and its files'
    // keys in their order.
    std::function<void(Worker&, size_t)> statChunk(const Entries& entries) const {
        return [this, &entries](Worker& w, size_t c) {
            Chunk& ch = entries.chunk(c);
            Entry* en = ch.entries;
            statRange(w.folder, en, en + ch.count);
            ChunkSum& sum = ch.sum;
            sum = {};
            Key* key = ch.keys;
            std::vector<Key>& empty = w.keys;
            empty.clear();
            for (size_t i = 0; i < ch.count; ++i) {
                if (en[i].skip) continue;
                ++sum.kept;
                if (en[i].dir) {
                    ++sum.folders;
                    continue;
                }
                sum.local += en[i].local;
                sum.total += en[i].total;
                sum.touched = std::max(sum.touched, en[i].touched);
                const Key k{en[i].local, uint32_t(c * chunkEntries + i)};
                if (k.local == 0)
                    empty.push_back(k);
                else
                    *key++ = k;
            }
            // Files of no local bytes (empty, evicted) come last, in listing order
            // already: only the others need sorting.
            std::sort(ch.keys, key, before);
            std::copy(empty.begin(), empty.end(), key);
        };
    }

    // A listing whose status calls were shared out, each chunk's done with its sums and
    // its files' keys sorted. When no subfolder turned up, the children are laid out in
    // their final order straight away: the sorted chunks are cut at common keys into
    // pieces of about a chunk each, and each piece is merged and its nodes made apart
    // from the others. With subfolders the nodes are made a chunk at a time in listing
    // order, and the folder is sorted once its subfolders are finished, as any other.
    void visitShared(Worker& w, const Task& t, int fd) {
        Node& n = *t.node;
        const Entries& entries = w.entries;
        const size_t chunks = entries.chunks();
        ChunkSum all;
        std::vector<size_t> at(chunks); // where each chunk's children start, in listing order
        for (size_t c = 0; c < chunks; ++c) {
            const ChunkSum& sum = entries.chunk(c).sum;
            at[c] = all.kept;
            all.local += sum.local;
            all.total += sum.total;
            all.touched = std::max(all.touched, sum.touched);
            all.kept += sum.kept;
            all.folders += sum.folders;
        }
        Node* kids = w.arena.nodes(all.kept);
        n.children_ = kids;
        n.childCount_ = all.kept;
        if (all.folders > 0) {
            Batch place([&](Worker&, size_t c) {
                const Chunk& ch = entries.chunk(c);
                Node* k = kids + at[c];
                for (size_t i = 0; i < ch.count; ++i)
                    if (!ch.entries[i].skip) make(k++, ch.entries[i], n);
            });
            shareOut(w, place, chunks);
            return descend(w, t, fd, all.folders);
        }
        platform::closeFolder(fd);
        if (all.kept > 0) {
            auto run = [&](size_t c) {
                const Chunk& ch = entries.chunk(c);
                return std::span<const Key>(ch.keys, ch.sum.kept);
            };
            placeInOrder(w, all.kept, chunks, run, [&](size_t start, std::span<const Key> keys) {
                for (size_t i = 0; i < keys.size(); ++i)
                    make(kids + start + i, entries[keys[i].index], n);
            });
        }
        n.local = all.local;
        n.total = all.total;
        n.touched = all.touched;
        finish(w, &n, t.up, true);
    }

    // Lays out `count` children in their final order on all workers. `run(r)` is the
    // r-th of `runs` runs of keys, each sorted, which hold the `count` keys between them.
    // The runs are cut at common keys, sampled a chunk apart, into pieces of about a
    // chunk each; each piece gathers its slice of every run, sorts it, and gives it to
    // `place(start, keys)`, whose keys go to positions `start` on. Keys are unique, so
    // every key before a piece's first cut lies before the piece in the final order.
    // The runs hold ascending ranges of listing indexes, one after the other.
    template <class Run, class Place>
    void placeInOrder(Worker& w, size_t count, size_t runs, const Run& run, const Place& place) {
        std::vector<Key> cuts;
        for (size_t r = 0; r < runs; ++r)
            for (size_t i = 0; i < run(r).size(); i += sampleStep) cuts.push_back(run(r)[i]);
        std::sort(cuts.begin(), cuts.end(), before);
        const size_t pieces = (count + chunkEntries - 1) / chunkEntries;
        std::vector<Key> bounds;
        for (size_t p = 1; p < pieces; ++p) bounds.push_back(cuts[p * cuts.size() / pieces]);
        // Piece p holds the keys from bounds[p - 1] up to bounds[p].
        Batch b([&](Worker& me, size_t p) {
            std::vector<Key>& piece = me.keys;
            std::vector<std::span<const Key>>& empty = me.empty;
            piece.clear();
            empty.clear();
            size_t start = 0;
            for (size_t r = 0; r < runs; ++r) {
                const std::span<const Key> keys = run(r);
                const Key* first = keys.data();
                const Key* last = keys.data() + keys.size();
                const Key* from =
                    p == 0 ? first : std::lower_bound(first, last, bounds[p - 1], before);
                const Key* to =
                    p + 1 == pieces ? last : std::lower_bound(from, last, bounds[p], before);
                const Key* zero = std::lower_bound(from, to, Key{0, 0}, before);
                start += size_t(from - first);
                piece.insert(piece.end(), from, zero);
                empty.emplace_back(zero, to);
            }
            // Keys of local 0 are in order already: those of one run in listing order,
            // and each run's after the run before.
            std::sort(piece.begin(), piece.end(), before);
            for (const std::span<const Key> e : empty)
                piece.insert(piece.end(), e.begin(), e.end());
            place(start, std::span<const Key>(piece));
        });
        shareOut(w, b, pieces);
    }

    static void make(Node* at, const Entry& en, const Node& parent) {
        Node* k = new (at) Node();
        k->parent_ = &parent;
        k->name_ = en.name;
        k->nameLen_ = en.nameLen;
        k->dir_ = en.dir;
        k->local = en.local;
        k->total = en.total;
        k->touched = en.touched;
    }

    // The status of the entries in [begin, end) that the listing did not call folders.
    void statRange(int fd, Entry* begin, Entry* end) const {
        for (Entry* en = begin; en != end; ++en) {
            if (en->dir) continue;
            platform::EntryStatus st;
            if (!platform::statusAt(fd, en->name, st) || st.type == platform::EntryType::other) {
                en->skip = true;
                continue;
            }
            en->dir = st.type == platform::EntryType::folder;
            if (!en->dir) {
                en->local = st.blocks * 512;
                en->total = st.size;
                en->touched = lastTouch(st, now_);
            }
        }
    }

    // A batch with a part ready to take, the latest first; under m_.
    Batch* takeable() const {
        for (auto it = batches_.rbegin(); it != batches_.rend(); ++it)
            if ((*it)->next.load(std::memory_order_relaxed) <
                (*it)->ready.load(std::memory_order_relaxed))
                return *it;
        return nullptr;
    }

    static void runParts(Worker& w, Batch& b) {
        size_t part = b.next.load(std::memory_order_relaxed);
        int own = -1;
        bool opened = false;
        while (part < b.ready.load(std::memory_order_acquire)) {
            if (!b.next.compare_exchange_weak(part, part + 1, std::memory_order_relaxed)) continue;
            if (b.folder >= 0 && !opened) {
                // "." of the open folder is that folder, never a link; without a
                // descriptor to spare the shared one does.
                own = platform::openFolderAt(b.folder, ".");
                opened = true;
                w.folder = own >= 0 ? own : b.folder;
            }
            b.run(w, part);
            part = b.next.load(std::memory_order_relaxed);
        }
        platform::closeFolder(own);
        w.folder = -1;
    }

    // Offers the batch's first `ready` parts to idle workers, starting helpers for the
    // parts no idle worker will take, of `expected` in all.
    void offer(Batch& b, size_t ready, size_t expected) {
        unsigned spawn = 0;
        {
            std::lock_guard lock(m_);
            b.ready.store(ready, std::memory_order_release);
            batches_.push_back(&b);
            const size_t others = expected - 1;
            if (others > size_t(waiting_) && started_ < workerCap_) {
                spawn =
                    unsigned(std::min<size_t>(others - size_t(waiting_), workerCap_ - started_));
                started_ += spawn;
                busy_ += int(spawn); // as in work(): the walk cannot end before they are known
            }
        }
        cv_.notify_all();
        for (unsigned i = 0; i < spawn; ++i) startHelper();
    }
    // Makes the batch's first `ready` parts takeable.
    void extend(Batch& b, size_t ready) {
        {
            std::lock_guard lock(m_);
            b.ready.store(ready, std::memory_order_release);
        }
        cv_.notify_one();
    }
    // The batch has `parts` in all: takes a share of them and returns when all are done.
    void complete(Worker& w, Batch& b, size_t parts) {
        if (b.ready.load(std::memory_order_relaxed) < parts) {
            std::lock_guard lock(m_);
            b.ready.store(parts, std::memory_order_release);
        }
        cv_.notify_all();
        runParts(w, b);
        {
            // No worker joins once the batch is off the list; wait for those inside.
            std::lock_guard lock(m_);
            const auto it = std::find(batches_.begin(), batches_.end(), &b);
            if (it != batches_.end()) batches_.erase(it);
        }
        std::unique_lock in(b.m);
        b.cv.wait(in, [&] { return b.users == 0; });
    }
    void shareOut(Worker& w, Batch& b, size_t parts) {
        offer(b, parts, parts);
        complete(w, b, parts);
    }

    // Largest `local` first, equal ones in listing order: by insertion when few, so
    // that the common small folder needs no buffer.
    template <class T, class Local> static void largestFirst(T* begin, size_t count, Local local) {
        if (count <= insertionSort) {
            for (size_t i = 1; i < count; ++i) {
                const T k = begin[i];
                size_t j = i;
                for (; j > 0 && local(begin[j - 1]) < local(k); --j) begin[j] = begin[j - 1];
                begin[j] = k;
            }
        } else {
            std::stable_sort(begin, begin + count,
                             [&](const T& a, const T& b) { return local(a) > local(b); });
        }
    }
    static void largestFirst(std::vector<const Entry*>& v) {
        largestFirst(v.data(), v.size(), [](const Entry* e) { return e->local; });
    }

    // Sums n's children into n and sorts them, largest first, equal ones in listing order.
    // What is sorted is keys, so each child moves once at most; the children of no local
    // bytes (empty files and folders, evicted files) follow the others in listing order
    // without sorting; and children in order already stay where they are.
    static void settle(Worker& w, Node& n) {
        Node* kids = const_cast<Node*>(n.children_);
        const uint32_t count = n.childCount_;
        bool outOfOrder = false;
        int64_t last = INT64_MAX;
        for (uint32_t i = 0; i < count; ++i) {
            n.local += kids[i].local;
            n.total += kids[i].total;
            n.touched = std::max(n.touched, kids[i].touched);
            outOfOrder |= kids[i].local > last;
            last = kids[i].local;
        }
        if (!outOfOrder) return;
        std::vector<Key>& keys = w.keys;
        keys.clear();
        for (uint32_t i = 0; i < count; ++i)
            if (kids[i].local != 0) keys.push_back({kids[i].local, i});
        const size_t stored = keys.size();
        for (uint32_t i = 0; i < count; ++i)
            if (kids[i].local == 0) keys.push_back({0, i});
        largestFirst(keys.data(), stored, [](const Key& k) { return k.local; });
        std::vector<Node>& aside = w.aside;
        aside.assign(kids, kids + count);
        for (uint32_t i = 0; i < count; ++i) {
            if (keys[i].index == i) continue;
            Node& k = kids[i];
            k = aside[keys[i].index];
            // The node moved: point its own children back at it.
            for (const Node& g : k.children()) const_cast<Node&>(g).parent_ = &k;
        }
    }

    // settle() on all workers, for a folder with more children than one thread should
    // sort: each chunk of children is summed, copied aside and its keys sorted; then, if
    // they are out of order, the children are put back from the copy piece by piece.
    // The sums are the same integer sums, and the order is that of one stable sort.
    void settleShared(Worker& w, Node& n) {
        static_assert(std::is_trivially_copyable_v<Node>);
        Node* kids = const_cast<Node*>(n.children_);
        const size_t count = n.childCount_;
        const size_t parts = (count + chunkEntries - 1) / chunkEntries;
        std::vector<Key> keys(count);
        const std::unique_ptr<std::byte[]> asideBytes(new std::byte[count * sizeof(Node)]);
        Node* aside = reinterpret_cast<Node*>(asideBytes.get());
        struct Part {
            ChunkSum sum;
            bool inOrder = false;
        };
        std::vector<Part> sums(parts);
        auto run = [&](size_t c) {
            const size_t first = c * chunkEntries;
            return std::span<Key>(keys.data() + first, std::min(chunkEntries, count - first));
        };
        Batch sort([&](Worker& me, size_t c) {
            const std::span<Key> r = run(c);
            const size_t first = c * chunkEntries;
            ChunkSum& sum = sums[c].sum;
            Key* key = r.data();
            std::vector<Key>& empty = me.keys;
            empty.clear();
            bool inOrder = true;
            for (size_t i = first; i < first + r.size(); ++i) {
                sum.local += kids[i].local;
                sum.total += kids[i].total;
                sum.touched = std::max(sum.touched, kids[i].touched);
                inOrder = inOrder && (i == first || kids[i - 1].local >= kids[i].local);
                const Key k{kids[i].local, uint32_t(i)};
                if (k.local == 0)
                    empty.push_back(k);
                else
                    *key++ = k;
            }
            // As in statChunk: those of no local bytes are in order already.
            std::sort(r.data(), key, before);
            std::copy(empty.begin(), empty.end(), key);
            sums[c].inOrder = inOrder;
            std::memcpy(static_cast<void*>(aside + first), kids + first, r.size() * sizeof(Node));
        });
        shareOut(w, sort, parts);
        bool inOrder = true;
        for (size_t c = 0; c < parts; ++c) {
            n.local += sums[c].sum.local;
            n.total += sums[c].sum.total;
            n.touched = std::max(n.touched, sums[c].sum.touched);
            inOrder = inOrder && sums[c].inOrder &&
                      (c == 0 || kids[c * chunkEntries - 1].local >= kids[c * chunkEntries].local);
        }
        if (inOrder) return;
        placeInOrder(w, count, parts, run, [&](size_t start, std::span<const Key> piece) {
            for (size_t i = 0; i < piece.size(); ++i) {
                Node& k = kids[start + i];
                std::memcpy(static_cast<void*>(&k), aside + piece[i].index, sizeof(Node));
                // The node moved: point its own children back at it.
                if (piece[i].index != start + i)
                    for (const Node& g : k.children()) const_cast<Node&>(g).parent_ = &k;
            }
        });
    }

    // n's subfolders are all finished: sum and sort (unless already settled), and finish
    // the ancestors that were waiting only for n.
    void finish(Worker& w, Node* n, Open* up, bool settled = false) {
        for (;;) {
            if (!settled) {
                if (n->childCount_ > sharedListing && workerCap_ > 1)
                    settleShared(w, *n);
                else
                    settle(w, *n);
            }
            settled = false;
            if (!up || up->left.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
            n = up->node;
            Open* next = up->up;
            // Only the root's descriptor outlives the opening of its subfolders.
            if (up->fd >= 0 && up->holders.load(std::memory_order_relaxed) > 0)
                platform::closeFolder(up->fd);
            delete up;
            up = next;
        }
    }

    const int64_t now_;
    const std::string rootPath_;
    Memory memory_; // before the workers, whose blocks it holds
    const int heldCap_;
    unsigned workerCap_;
    std::atomic<int> held_{0}; // kept descriptors, the root's aside

    std::mutex m_; // guards everything below
    std::condition_variable cv_;
    std::vector<Task> stack_;
    std::vector<Batch*> batches_; // big listings' work whose parts are not all claimed
    int busy_ = 0;
    int waiting_ = 0;
    bool big_ = false;     // as many folders have waited at once as helpers are worth
    unsigned started_ = 1; // workers started, the calling thread included
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::thread> helpers_;
};

TreePtr scan(const std::string& path) {
    std::string root = path;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return Scanner(preciseNow(), std::move(root)).run();
}

std::vector<const Node*> files(const Node& node) {
    std::vector<const Node*> out;
    // Depth first in stored order, with the folders still to go through on a stack of
    // their own rather than the call stack.
    std::vector<std::span<const Node>> stack{std::span<const Node>(&node, 1)};
    while (!stack.empty()) {
        std::span<const Node>& rest = stack.back();
        if (rest.empty()) {
            stack.pop_back();
            continue;
        }
        const Node& n = rest.front();
        rest = rest.subspan(1);
        if (!n.isDir()) {
            if (n.local > 0) out.push_back(&n);
        } else if (!n.children().empty()) {
            stack.push_back(n.children());
        }
    }
    return out;
}

} // namespace core
