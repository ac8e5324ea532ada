// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/cleaner.h"

#include "bridge/bridge.h"
#include "core/foundation.h"
#include "platform/system.h"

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
    Pass pass{int64_t(clock()), grace, dry, limit, stop, report, {}};
    const TreePtr tree = scan(root);
    // The root folder itself is never examined.
    for (const Node& child : tree->root().children()) visit(child, pass);
    return std::move(pass.outcome);
}

Outcome Cleaner::run(int64_t grace, bool dry, StopFlag& stop, const Report& report) {
    return run(cloudRoot(), grace, dry, std::numeric_limits<int64_t>::max(), stop, report);
}

void Cleaner::visit(const Node& node, Pass& pass) {
    Outcome& o = pass.outcome;
    // The cheap tests first: no system request for what they settle.
    if (pass.stop.on()) {
        o.stopped = true;
        return;
    }
    if (o.removed >= pass.limit) return;
    if (node.local == 0) return;
    if (node.name() == ".DS_Store") return;

    // Every platform object made for this node is released when it is done.
    const std::string path = node.path();
    const platform::ItemStatus status = sys_.itemStatus(path);
    switch (bridge_->keepState(sys_, path)) {
    case -1:
        // Nothing under an item of unknown state is examined.
        ++o.refused;
        o.lastError = "state: " + path;
        return;
    case 1:
        // A kept folder counts once, as a whole, and is not entered.
        o.kept += node.local;
        o.keptPaths.push_back(path);
        return;
    default:
        break;
    }
    // An unreadable status is not a package; a package goes on as one item.
    if (node.isDir() && !status.isPackage.value_or(false)) {
        for (const Node& child : node.children()) visit(child, pass);
        return;
    }
    if (!status.uploaded.value_or(false) || status.conflicts.value_or(false)) {
        ++o.notUploaded;
        o.waiting.push_back(path);
        return;
    }
    if (pass.grace > 0 && pass.now - node.touched < pass.grace) {
        o.recent += node.local;
        return;
    }
    if (isOpen(node)) {
        ++o.inUse;
        return;
    }
    if (auto it = times_.find(path); it != times_.end() && it->second >= 3) {
        ++o.looping;
        return;
    }
    if (!pass.dry) {
        // Only nodes of the scan of the pass's root reach here, and the scan never
        // follows a link, so no removal acts outside that root.
        if (auto error = bridge_->removeLocalCopy(sys_, path)) {
            ++o.refused;
            o.lastError = error->description + " (" + std::to_string(error->code) + ")";
            return;
        }
        ++times_[path];
    }
    ++o.removed;
    o.freed += node.local;
    if (pass.report) pass.report(o, std::string(node.name()));
}

bool Cleaner::isOpen(const Node& node) {
    // The node itself for a file, every downloaded file inside for a package.
    for (const Node* file : files(node))
        if (sys_.openCount(file->path()) > 0) return true;
    return false;
}

} // namespace core
