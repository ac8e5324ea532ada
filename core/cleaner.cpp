// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/cleaner.h"

#include "bridge/bridge.h"
#include "core/foundation.h"
#include "core/item_facts.h"
#include "platform/system.h"

#include <optional>

namespace core {

bool StopFlag::on() const {
    std::lock_guard lock(lock_);
    return value_;
}

void StopFlag::setOn(bool value) {
    std::lock_guard lock(lock_);
    value_ = value;
}

// What stays fixed for one pass, and its outcome so far.
struct Cleaner::Pass {
    int64_t now;
    int64_t grace;
    bool dry;
    int64_t limit;
    const StopFlag& stop;
    const Report& report;
    Outcome outcome;
};

Cleaner::Cleaner(platform::System& sys, bridge::Bridge* bridge)
    : sys_(sys), bridge_(bridge ? bridge : &bridge::Bridge::process(sys)) {}

Outcome Cleaner::run(const std::string& root, int64_t grace, bool dry, int64_t limit,
                     StopFlag& stop, const Report& report) {
    const int64_t now = int64_t(clock());
    return run(*scan(root), now, grace, dry, limit, stop, report);
}

Outcome Cleaner::run(const Tree& tree, int64_t now, int64_t grace, bool dry, int64_t limit,
                     StopFlag& stop, const Report& report) {
    Pass pass{now, grace, dry, limit, stop, report, {}};
    // Item facts come ahead of the decisions where the system allows it; the decisions
    // are still taken here, one node at a time, in the same order.
    std::optional<FactsAhead> ahead;
    if (sys_.itemRequestsAhead() && !stop.on() && limit > 0 && !tree.root().children().empty())
        ahead.emplace(sys_, tree.root(), bridge::pinnedAttribute);

    // Depth first, each folder's children in stored order, without recursion: a tree
    // of any depth is walked. The root folder itself is never examined.
    // The path of the innermost folder grows and shrinks with the walk, so that
    // naming an item costs its own name, not its depth.
    struct Frame {
        const Node* folder;
        const FactsAhead::Batch* facts;
        size_t next;
        size_t pathLen; // of the folder's path in `path`
    };
    std::string path = tree.root().path();
    std::vector<Frame> stack;
    stack.push_back({&tree.root(), ahead ? ahead->take(tree.root()) : nullptr, 0, path.size()});
    while (!stack.empty()) {
        Frame& f = stack.back();
        const auto kids = f.folder->children();
        if (f.next == kids.size()) {
            if (ahead) ahead->done(f.facts);
            stack.pop_back();
            continue;
        }
        const size_t i = f.next++;
        const Node& node = kids[i];
        // Most nodes end at the cheap tests: their path is never built.
        if (!passesCheapTests(node, pass)) continue;
        path.resize(f.pathLen);
        if (path.empty() || path.back() != '/') path += '/';
        path.append(node.name());
        if (!visit(node, path, f.facts ? &FactsAhead::at(*f.facts, i) : nullptr, pass)) continue;
        const FactsAhead::Batch* inner = ahead ? ahead->take(node) : nullptr;
        stack.push_back({&node, inner, 0, path.size()});
    }
    return std::move(pass.outcome);
}

Outcome Cleaner::run(int64_t grace, bool dry, StopFlag& stop, const Report& report) {
    return run(cloudRoot(), grace, dry, std::numeric_limits<int64_t>::max(), stop, report);
}

bool Cleaner::passesCheapTests(const Node& node, Pass& pass) {
    // The cheap tests first: no system request for what they settle.
    if (pass.stop.on()) {
        pass.outcome.stopped = true;
        return false;
    }
    if (pass.outcome.removed >= pass.limit) return false;
    return asksAbout(node);
}

bool Cleaner::visit(const Node& node, const std::string& path, const ItemFacts* facts, Pass& pass) {
    Outcome& o = pass.outcome;
    // Every platform object made for this node is released when it is done.
    // Fetched ahead for this pass, or asked now; either way fresh, never kept from an
    // earlier pass.
    const platform::ItemStatus status = facts ? facts->status : sys_.itemStatus(path);
    switch (facts ? bridge_->keepState(facts->pinned, path) : bridge_->keepState(sys_, path)) {
    case -1:
        // Nothing under an item of unknown state is examined.
        ++o.refused;
        o.lastError = "state: " + path;
        return false;
    case 1:
        // A kept folder counts once, as a whole, and is not entered.
        o.kept += node.local;
        o.keptPaths.push_back(path);
        return false;
    default:
        break;
    }
    // An unreadable status is not a package; a package goes on as one item.
    if (node.isDir() && !status.isPackage.value_or(false)) return true;
    if (!status.uploaded.value_or(false) || status.conflicts.value_or(false)) {
        ++o.notUploaded;
        o.waiting.push_back(path);
        return false;
    }
    if (pass.grace > 0 && pass.now - node.touched < pass.grace) {
        o.recent += node.local;
        return false;
    }
    if (isOpen(node)) {
        ++o.inUse;
        return false;
    }
    if (auto it = times_.find(path); it != times_.end() && it->second >= 3) {
        ++o.looping;
        return false;
    }
    if (!pass.dry) {
        // Only nodes of the scan of the pass's root reach here, and the scan never
        // follows a link, so no removal acts outside that root.
        if (auto error = bridge_->removeLocalCopy(sys_, path)) {
            ++o.refused;
            o.lastError = error->description + " (" + std::to_string(error->code) + ")";
            return false;
        }
        ++times_[path];
    }
    ++o.removed;
    o.freed += node.local;
    if (pass.report) pass.report(o, std::string(node.name()));
    return false;
}

bool Cleaner::isOpen(const Node& node) {
    // The node itself for a file, every downloaded file inside for a package.
    for (const Node* file : files(node))
        if (sys_.openCount(file->path()) > 0) return true;
    return false;
}

} // namespace core
