// SPDX-License-Identifier: GPL-3.0-or-later
#include "watch/watcher.h"

#include "platform/app_id.h"
#include "platform/path.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace watch {
namespace {

// Gone: the lookup, which does not follow a final link, finds nothing there. Any
// other failure counts as the item still being there, so an unreadable item is
// never reported as gone.
bool missing(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

} // namespace

Watcher::Watcher(platform::System& sys, std::string root, Found found, double settle,
                 Limited limited)
    : root_(std::move(root)), found_(std::move(found)),
      queue_(sys.makeQueue(std::string(platform::appID) + ".watch")), sys_(sys), base_([this] {
          std::string b = root_;
          while (b.size() > 1 && b.back() == '/') b.pop_back();
          return b;
      }()),
      settleAfter_(settle), limited_(std::move(limited)) {}

Watcher::~Watcher() {
    // The stream first, so no batch is queued after this; then the queue, whose
    // destruction waits for a running step while gone_ and present_ still exist.
    std::unique_ptr<platform::EventStream> stream;
    {
        const std::lock_guard<std::mutex> hold(streamLock_);
        stream = std::move(stream_);
    }
    stream.reset();
    queue_.reset();
}

const std::unordered_set<std::string>& Watcher::documents() {
    static const std::unordered_set<std::string> set{
        "psd",      "psb",     "ai",        "eps",       "indd",    "idml", "qxp",   "cdr",
        "afdesign", "afphoto", "afpub",     "svg",       "pdf",     "doc",  "docx",  "xls",
        "xlsx",     "ppt",     "pptx",      "pages",     "numbers", "key",  "txt",   "rtf",
        "md",       "csv",     "jpg",       "jpeg",      "png",     "tif",  "tiff",  "heic",
        "raw",      "cr2",     "cr3",       "nef",       "arw",     "dng",  "mov",   "mp4",
        "wav",      "aif",     "mp3",       "zip",       "rar",     "7z",   "dmg",   "otf",
        "ttf",      "swift",   "xcodeproj", "xcarchive", "sketch",  "fig",  "blend", "stl",
        "3mf",      "sql",     "sqlite",    "db",        "p12",     "pem"};
    return set;
}

bool Watcher::isDocument(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return documents().count(ext) > 0;
}

void Watcher::start() {
    if (!queue_) return;
    {
        const std::lock_guard<std::mutex> hold(streamLock_);
        if (stream_) return;
    }
    // Made outside the lock: its start-up delivers batches, and the queue may ask for a
    // catch-up meanwhile, answered at once as without a stream.
    auto stream = sys_.watch(
        root_, latency, *queue_, [this](std::vector<platform::FileEvent> batch) { receive(batch); },
        [this](std::string raise) {
            if (limited_) limited_(std::move(raise));
        });
    const std::lock_guard<std::mutex> hold(streamLock_);
    stream_ = std::move(stream);
}

void Watcher::receive(const std::vector<platform::FileEvent>& batch) {
    for (const platform::FileEvent& e : batch) {
        if (e.path.empty()) continue; // malformed: no path
        event(e.path, e.fileID, e.flags);
    }
}

void Watcher::event(const std::string& path, uint64_t fileID, uint32_t flags) {
    using namespace platform::eventflag;
    if (!(flags & (itemRemoved | itemRenamed))) return;
    if (path == root_ || path == base_) return;
    // An item is judged by the last event of its identifier (see settle): a
    // rename's new name found there means it did not leave, unless a later event
    // tells it did.
    // The second half of a move comes right after its first half, with the same
    // identifier: the item arrived at this path. So did one moved in whose first
    // half the stream did not see. Every event carries the path it had when it
    // was read, so the next move's first half, which carries the arrival's path,
    // is no second half; nor is an arrival right after an arrival.
    ++order_;
    bool arrived = false;
    if (fileID) {
        Seen& seen = last_[fileID];
        const bool paired = (flags & itemRenamed) && seen.order && seen.order + 1 == order_ &&
                            seen.path != path && !seen.arrived;
        arrived = paired || ((flags & itemRenamed) && (flags & itemCreated));
        // The move is noted here, for what was in the item, while a candidate waits
        // that it may concern: its old path may be taken again when the event comes
        // (it moved back), and is then no candidate to note it from.
        if (paired && !gone_.empty())
            moves_.insert_or_assign({seen.path, seen.order}, Seen{path, order_, true});
        seen = Seen{path, order_, arrived};
        if (flags & itemRenamed) places_[fileID].emplace(order_, path);
    }
    if (!missing(path)) return;
    const std::string_view name = platform::lastComponent(path);
    if (name.empty() || name[0] == '.' || name[0] == '~') return;
    // Anything inside a hidden folder. The root is measured without trailing
    // slashes, so a root given as "/x/" still sees "/x/.git/a" as hidden.
    const std::string_view rest =
        std::string_view(path).substr(std::min(base_.size(), path.size()));
    if (rest.find("/.") != std::string_view::npos) return;
    if (!(flags & itemIsDir) && !isDocument(name)) return;
    // A candidate at this path already is superseded, but where its item went
    // next stays known: a folder that moved away, came back and moved away again
    // took what was in it along its first move too.
    auto [slot, fresh] = gone_.try_emplace(path);
    if (!fresh) noteMove(path, slot->second);
    slot->second = Candidate{fileID, order_, bool(flags & itemRenamed), arrived};
    if (!pending_) {
        pending_ = true;
        queue_->after(settleAfter_, [this] { settle(); });
    }
}

// Where a path missing now went, following the folders above it that moved within
// the watched folder after its event (a folder's identifier had a later event at
// another path, which may have moved on too), one move at a time in the order they
// were told: the earliest move of any folder above the path as it stands, so a
// folder above that moved first takes the path to where the next one's move was
// told. It stops at a folder above that left (a candidate of its own that did not
// move) before the next move. The path itself when none did, else the first path
// found there now or holding a candidate, else the last one reached.
std::string Watcher::movedTo(const std::string& path, uint64_t after, const Moves& moves) const {
    std::string p = path;
    for (int hop = 0; hop < 256; ++hop) {
        const Seen* next = nullptr;
        size_t at = 0;
        uint64_t leftAt = UINT64_MAX; // the earliest departure of a folder above
        for (size_t slash = p.rfind('/'); slash != std::string::npos && slash > base_.size();
             slash = p.rfind('/', slash - 1)) {
            const std::string folder = p.substr(0, slash);
            for (auto it = moves.lower_bound({folder, 0});
                 it != moves.end() && it->first.first == folder; ++it) {
                if (it->second.order <= after) continue;
                if (!next || it->second.order < next->order) {
                    next = &it->second;
                    at = slash;
                }
            }
            // A folder's departure the last move led to (it was where that
            // folder went next) counts too. An arrival never does: missing, it
            // was not followed by an event of that path (that would have taken
            // its place), so a folder above it moved since.
            const auto gone = gone_.find(folder);
            if (gone != gone_.end() && gone->second.order >= after && !gone->second.arrived &&
                !moves.count({folder, gone->second.order}))
                leftAt = std::min(leftAt, gone->second.order);
        }
        // A folder above left before any other moved: the item went with it.
        if (!next || leftAt < next->order) break;
        p = next->path + p.substr(at);
        after = next->order;
        // Back where it started (a folder above moved away and back): not there,
        // so the moves after that are followed too.
        if (p != path && (!missing(p) || gone_.count(p))) break;
    }
    return p;
}

// Where a candidate's item went next, if it moved on: the next place its
// identifier was renamed to before its last event, else that last event when it
// is elsewhere.
void Watcher::noteMove(const std::string& path, const Candidate& c) {
    const auto last = c.id ? last_.find(c.id) : last_.end();
    if (last == last_.end()) return;
    if (const auto places = places_.find(c.id); places != places_.end()) {
        auto next = places->second.upper_bound(c.order);
        while (next != places->second.end() && next->second == path) ++next;
        if (next != places->second.end() && next->first < last->second.order) {
            moves_.insert_or_assign({path, c.order}, Seen{next->second, next->first, false});
            return;
        }
    }
    if (last->second.path != path) moves_.insert_or_assign({path, c.order}, last->second);
}

// The settle asks the stream to catch up first: under a burst its events come
// seconds after the operations, and an item judged against the tree as it is now,
// while its next events (it moved on, its folder moved) still wait in the stream,
// would be told gone when it is not, or twice. The candidates recorded before the
// asking are judged once every event from before it is in; the wait is bounded.
void Watcher::settle() {
    for (auto& [path, c] : gone_) c.due = true;
    askedAt_ = order_;
    ask();
}

void Watcher::ask() {
    const uint64_t ticket = ++asked_;
    bool asking = false;
    {
        const std::lock_guard<std::mutex> hold(streamLock_);
        if (stream_) {
            stream_->catchUp([this, ticket] { judge(ticket); });
            asking = true;
        }
    }
    if (!asking) {
        judge(ticket); // no stream: nothing to wait for
        return;
    }
    queue_->after(catchUpLimit, [this, ticket] { judge(ticket); });
}

void Watcher::judge(uint64_t ticket) {
    if (ticket != asked_ || ticket == judged_) return; // answered, or timed out, already
    judged_ = ticket;
    // The moves told: a candidate whose identifier had a later event elsewhere
    // went to the next place it was renamed to, else to its last event, so a folder
    // that moved again and again is followed through each place it held. They are
    // kept while a candidate older than them waits (held back, judged again): it is
    // followed through every move after its own event, those of earlier passes too.
    for (const auto& [path, c] : gone_) noteMove(path, c);
    const Moves& moves = moves_;
    // Each item is judged by the last event of its identifier: when that is a
    // candidate whose path is missing, it left, and is told once, under that path;
    // otherwise it is still in the tree (seen existing, or moved on).
    // An item moved within the tree to a folder that moved after it is looked for
    // where that folder went: there, or a candidate there, it is judged in that
    // place; if the folder left, it went with the folder.
    // Only the candidates recorded before the settle asked the stream to catch up
    // are judged; the others wait for the next settle.
    auto within = [](const std::string& path, const auto& set) {
        for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
             slash = path.rfind('/', slash - 1))
            if (set.count(path.substr(0, slash))) return true;
        return false;
    };
    std::map<std::string, Candidate> left, later, waiting;
    std::vector<std::pair<std::string, const std::string*>> followed; // place -> candidate
    for (const auto& [path, c] : gone_) {
        if (!c.due) {
            waiting.emplace(path, c);
            continue;
        }
        if (!missing(path)) continue;
        if (c.id) {
            const auto it = last_.find(c.id);
            if (it != last_.end() && it->second.order != c.order) continue;
        }
        if (c.arrived) {
            const std::string now = movedTo(path, c.order, moves);
            if (now != path && (!missing(now) || gone_.count(now))) continue;
            if (now != path) {
                followed.emplace_back(now, &path);
                continue;
            }
        }
        left.emplace(path, c);
    }
    // A departure whose folder is missing too, and did not leave itself, is judged
    // once more after the stream caught up again: that folder may have moved on
    // while this settle looked.
    auto unsure = [&](const std::string& path, const Candidate& c) {
        const size_t slash = path.rfind('/');
        return !c.deferred && slash != std::string::npos && slash > base_.size() &&
               !within(path, left) && missing(path.substr(0, slash));
    };
    std::vector<std::string> again;
    for (const auto& [path, c] : left)
        if (unsure(path, c)) again.push_back(path);
    for (const std::string& path : again) {
        auto node = left.extract(path);
        node.mapped().deferred = true;
        later.insert(std::move(node));
    }
    std::map<std::string, Candidate> held;
    for (const auto& [now, path] : followed) {
        if (within(now, left)) continue; // it went with the folder that left
        Candidate c = gone_.at(*path);
        // Where it went, a folder above it moved out after the asking: judged with
        // that folder, at the next settle; unless a folder it is in left before
        // that and is judged again now.
        const bool withLater = within(now, later);
        if (!withLater && within(now, waiting)) {
            c.due = false;
            held.emplace(*path, c);
            continue;
        }
        if (withLater || unsure(*path, c)) {
            c.deferred = true;
            later.emplace(withLater ? now : *path, c);
        } else {
            left.emplace(*path, c);
        }
    }
    // What is still to judge keeps its last events: those since the asking, and
    // those of the departures judged again.
    std::unordered_map<uint64_t, Seen> kept;
    for (const auto& [path, c] : later)
        if (c.id) kept[c.id] = Seen{path, c.order, c.arrived};
    for (const auto& [path, c] : held)
        if (c.id) kept.emplace(c.id, Seen{path, c.order, c.arrived});
    for (const auto& [id, seen] : last_)
        if (seen.order > askedAt_) kept[id] = seen;
    last_ = std::move(kept);
    for (auto it = places_.begin(); it != places_.end();) {
        auto& byOrder = it->second;
        byOrder.erase(byOrder.begin(), byOrder.upper_bound(askedAt_));
        it = byOrder.empty() ? places_.erase(it) : std::next(it);
    }
    gone_ = std::move(waiting);
    gone_.merge(later);
    gone_.merge(held);
    // A move is of use only to a candidate recorded before it.
    uint64_t oldest = UINT64_MAX;
    for (const auto& [path, c] : gone_) oldest = std::min(oldest, c.order);
    std::erase_if(moves_, [oldest](const auto& m) { return m.second.order <= oldest; });
    if (std::any_of(gone_.begin(), gone_.end(), [](const auto& g) { return g.second.due; })) {
        ask();
    } else if (!gone_.empty()) {
        queue_->after(settleAfter_, [this] { settle(); });
    } else {
        pending_ = false;
    }
    // A folder that left is reported alone, not with its contents. Each path is
    // checked against its own ancestors: sorted order alone would not do, as
    // "a-b" falls between "a" and "a/b".
    std::vector<std::string> report;
    for (const auto& [path, c] : left) {
        bool nested = false;
        for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0 && !nested;
             slash = path.rfind('/', slash - 1))
            nested = left.count(path.substr(0, slash)) > 0;
        if (!nested) report.push_back(path);
    }
    if (!report.empty()) found_(std::move(report));
}

} // namespace watch
