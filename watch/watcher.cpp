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
    stream_.reset();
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
    if (stream_ || !queue_) return;
    stream_ = sys_.watch(
        root_, latency, *queue_, [this](std::vector<platform::FileEvent> batch) { receive(batch); },
        [this](std::string raise) {
            if (limited_) limited_(std::move(raise));
        });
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
    ++order_;
    if (!missing(path)) {
        // Still there, or a rename's new name: that identifier did not leave, unless
        // a later event tells it did.
        present_[fileID] = Seen{path, order_};
        return;
    }
    const std::string_view name = platform::lastComponent(path);
    if (name.empty() || name[0] == '.' || name[0] == '~') return;
    // Anything inside a hidden folder. The root is measured without trailing
    // slashes, so a root given as "/x/" still sees "/x/.git/a" as hidden.
    const std::string_view rest =
        std::string_view(path).substr(std::min(base_.size(), path.size()));
    if (rest.find("/.") != std::string_view::npos) return;
    if (!(flags & itemIsDir) && !isDocument(name)) return;
    gone_[path] = Candidate{fileID, order_};
    if (!pending_) {
        pending_ = true;
        queue_->after(settleAfter_, [this] { settle(); });
    }
}

// Where a path missing now is, if a folder above it moved within the watched
// folder since its event: that folder's identifier was seen at a new path, which
// may have moved on too. Empty when it is not found so.
std::string Watcher::movedTo(const std::string& path,
                             const std::map<std::string, std::string>& moves) const {
    std::string p = path;
    for (int hop = 0; hop < 16; ++hop) {
        bool found = false;
        for (size_t slash = p.rfind('/'); slash != std::string::npos && slash > base_.size();
             slash = p.rfind('/', slash - 1)) {
            const auto it = moves.find(p.substr(0, slash));
            if (it == moves.end()) continue;
            p = it->second + p.substr(slash);
            found = true;
            break;
        }
        if (!found) return {};
        if (!missing(p)) return p;
    }
    return {};
}

void Watcher::settle() {
    pending_ = false;
    // The moves told: a candidate whose identifier was seen at another path. A
    // candidate missing now is looked for where the folders above it went; found
    // there, it is seen too, which may tell another move.
    std::set<std::string> here; // candidates found again
    for (bool more = true; more;) {
        more = false;
        std::map<std::string, std::string> moves;
        for (const auto& [path, c] : gone_) {
            const auto seen = c.id ? present_.find(c.id) : present_.end();
            if (seen != present_.end() && seen->second.path != path)
                moves.emplace(path, seen->second.path);
        }
        for (const auto& [path, c] : gone_) {
            if (here.count(path) || !missing(path)) continue;
            std::string now = movedTo(path, moves);
            if (now.empty()) continue;
            here.insert(path);
            if (c.id) {
                Seen& seen = present_[c.id];
                if (seen.path.empty() || seen.order < c.order) seen = Seen{std::move(now), c.order};
            }
            more = true;
        }
    }
    // An item is judged by its last event: one seen existing after its last
    // candidate event stayed; one whose last event is a candidate left, and is told
    // once, under that last path.
    std::unordered_map<uint64_t, uint64_t> last; // identifier -> order of its last candidate
    for (const auto& [path, c] : gone_)
        if (c.id) last[c.id] = std::max(last[c.id], c.order);
    std::set<std::string> left;
    for (const auto& [path, c] : gone_) {
        if (here.count(path) || !missing(path)) continue;
        if (c.id) {
            if (c.order != last[c.id]) continue;
            const auto seen = present_.find(c.id);
            if (seen != present_.end() && seen->second.order > c.order) continue;
        }
        left.insert(path);
    }
    gone_.clear();
    present_.clear();
    // A folder that left is reported alone, not with its contents. Each path is
    // checked against its own ancestors: sorted order alone would not do, as
    // "a-b" falls between "a" and "a/b".
    std::vector<std::string> report;
    for (const std::string& path : left) {
        bool nested = false;
        for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0 && !nested;
             slash = path.rfind('/', slash - 1))
            nested = left.count(path.substr(0, slash)) > 0;
        if (!nested) report.push_back(path);
    }
    if (!report.empty()) found_(std::move(report));
}

} // namespace watch
