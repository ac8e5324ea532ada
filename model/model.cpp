// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/model.h"

#include "apps/uninstall.h"
#include "core/foundation.h"
#include "platform/system.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <limits>

namespace model {

namespace {

// Sets up the model's first state and works out the values that derive from it. The constructor
// reads disk figures, catalogues and stored settings on the calling thread, and a setting that is
// absent or of another type gets a default. current() follows path_ down root_, while
// reclaimable() adds the figure in found_ to junkBytes(), which in turn sums junkReady().
// confirm() is the modal question that actions wait on.
std::optional<bool> storedBool(platform::System& sys, const char* key) {
    auto v = sys.defaultsValue(key);
    if (v && v->kind == platform::PrefValue::Kind::boolean) return v->b;
    return std::nullopt;
}

std::optional<int64_t> storedInt(platform::System& sys, const char* key) {
    auto v = sys.defaultsValue(key);
    if (v && v->kind == platform::PrefValue::Kind::integer) return v->i;
    return std::nullopt;
}

} // namespace

Model::Model(platform::System& sys, platform::Desktop& desktop, QObject* parent)
    : QObject(parent), sys_(sys), desktop_(desktop), cleaner_(sys), notifier_(desktop, sys) {
    const core::Disk d = core::disk();
    free_ = d.free;
    total_ = d.total;
    optimize_ = core::optimizeOn(sys_);
    junk_ = cleanup::Junk::all(sys_);
    places_ = cleanup::places(sys_, core::greek());
    // Nothing stored means not welcomed yet, so the first start shows the welcome.
    welcome_ = !storedBool(sys_, "welcomed").value_or(false);
    auto_ = storedBool(sys_, "auto").value_or(false);
    grace_ = storedInt(sys_, "grace").value_or(3600);
    // One thread at most, so two passes cannot run side by side.
    passPool_.setMaxThreadCount(1);
}

Model::~Model() {
    // The watcher first, so no report is posted to a model on its way out.
    watcher_.reset();
    // Running work uses sys_, cleaner_ and other members, so it must end before they are
    // destroyed.
    waitForBackground();
}

const core::Node* Model::current() const {
    if (!root_) return nullptr;
    const core::Node* node = &root_->root();
    for (const std::string& name : path_) {
        const core::Node* next = nullptr;
        for (const core::Node& c : node->children())
            if (c.name() == name) {
                next = &c;
                break;
            }
        // A name missing at any level gives null, not the nearest folder left.
        if (!next) return nullptr;
        node = next;
    }
    return node;
}

std::vector<cleanup::Junk> Model::junkReady() const {
    std::vector<cleanup::Junk> ready;
    for (const cleanup::Junk& j : junk_)
        if (!j.running(sys_) && j.size && *j.size > 0) ready.push_back(j);
    return ready;
}

int64_t Model::junkBytes() const {
    int64_t sum = 0;
    // junkReady() lets through only measured entries, so the size is present.
    for (const cleanup::Junk& j : junkReady()) sum += *j.size;
    return sum;
}

int64_t Model::reclaimable() const {
    int64_t sum = 0;
    if (useCloud_ && found_) sum += found_->freed;
    if (useJunk_) sum += junkBytes();
    return sum;
}

bool Model::confirm(const std::string& title, const std::string& text, const std::string& button,
                    bool critical) {
    platform::Alert a;
    a.message = title;
    a.informative = text;
    const std::string cancel = core::L("Cancel", "Άκυρο");
    if (critical) {
        a.style = platform::Alert::Style::critical;
        // Cancel comes first here, so the confirming button is the second, firstButton + 1.
        a.buttons = {cancel, button};
        return desktop_.runAlert(a) == platform::firstButton + 1;
    }
    a.style = platform::Alert::Style::informational;
    a.buttons = {button, cancel};
    return desktop_.runAlert(a) == platform::firstButton;
}

} // namespace model
