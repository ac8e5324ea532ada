// SPDX-License-Identifier: GPL-3.0-or-later
// The smart scan (a dry pass and the catalogue measured together) and the smart
// clean (one confirmation, then the temporary files and the local copies).
#include "model/model.h"

#include "core/foundation.h"
#include "platform/system.h"

#include <limits>
#include <memory>

namespace model {

namespace {

// What the smart scan gathers until both halves are done.
struct SmartScan {
    std::vector<cleanup::Junk> junk;
    std::optional<core::Outcome> dry;
    bool measured = false;
};

} // namespace

void Model::smartScan() {
    if (scanning_ || working_) return;
    assign(scanning_, true, Field::scanning);
    assign(smartMessage_, std::string(), Field::smartMessage);
    assign(found_, std::optional<core::Outcome>(), Field::found);

    auto state = std::make_shared<SmartScan>();
    state->junk = junk_;
    auto finish = [this, state] {
        if (!state->measured || !state->dry) return;
        assign(junk_, std::move(state->junk), Field::junk);
        assign(found_, std::move(state->dry), Field::found);
        assign(scanning_, false, Field::scanning);
        const core::Disk d = core::disk();
        assign(free_, d.free, Field::free);
        assign(total_, d.total, Field::total);
    };

    // The dry pass has an engine and a stop flag of its own: the real engine's memory
    // of earlier removals stays untouched and the user's stop does not reach it.
    background<core::Outcome>(
        [this] {
            core::Cleaner engine(sys_);
            core::StopFlag flag;
            return engine.run(core::cloudRoot(), 0, true, std::numeric_limits<int64_t>::max(), flag,
                              [](const core::Outcome&, std::string) {});
        },
        [state, finish](core::Outcome outcome) {
            state->dry = std::move(outcome);
            finish();
        },
        userInitiated);

    // The catalogue entries are measured one after another while the pass runs.
    // The step keeps itself only weakly; the measurement on its way holds it, so it goes
    // with the last one, also when the model goes first and drops that result.
    auto next = std::make_shared<std::function<void(size_t)>>();
    *next = [this, state, finish, self = std::weak_ptr(next)](size_t i) {
        if (i == state->junk.size()) {
            state->measured = true;
            finish();
            return;
        }
        const std::string url = state->junk[i].url();
        background<int64_t>([url] { return core::scan(url)->root().local; },
                            [state, next = self.lock(), i](int64_t bytes) {
                                state->junk[i].size = bytes;
                                (*next)(i + 1);
                            },
                            defaultPriority);
    };
    (*next)(0);
}

void Model::smartClean() {
    if (working_ || busy_ || !found_) return;
    const std::vector<cleanup::Junk> entries =
        useJunk_ ? junkReady() : std::vector<cleanup::Junk>{};
    std::vector<std::string> lines;
    const bool cloudPart = useCloud_ && found_->freed > 0;
    if (cloudPart)
        lines.push_back(core::L("Local copies of uploaded iCloud Drive files: " +
                                    core::gb(found_->freed) + ". The files stay in iCloud.",
                                "Τοπικά αντίγραφα του iCloud Drive: " + core::gb(found_->freed) +
                                    ". Τα αρχεία μένουν στο iCloud."));
    if (!entries.empty()) {
        std::string line = core::L("Temporary files, deleted permanently: ",
                                   "Προσωρινά αρχεία, σβήνονται οριστικά: ");
        for (size_t i = 0; i < entries.size(); ++i) {
            if (i) line += ", ";
            line += entries[i].name + " " + core::gb(*entries[i].size);
        }
        lines.push_back(line + ".");
    }
    if (lines.empty()) return;
    std::string text;
    for (const std::string& l : lines) text += (text.empty() ? "" : "\n\n") + l;
    const std::string size = core::gb(reclaimable());
    if (!confirm(core::L("Free up " + size + "?", "Να ελευθερωθούν " + size + ";"), text,
                 core::L("Clean", "Καθάρισε"), false))
        return;

    assign(busy_, true, Field::busy);
    const int64_t before = core::disk().free;
    auto finish = [this, before](int64_t failures) {
        const core::Disk d = core::disk();
        assign(free_, d.free, Field::free);
        assign(total_, d.total, Field::total);
        assign(busy_, false, Field::busy);
        assign(found_, std::optional<core::Outcome>(), Field::found);
        measureRest();
        onChange();
        const std::string gained = core::gb(std::max<int64_t>(0, d.free - before));
        std::string message = core::L("Done. Free space went up by " + gained + ".",
                                      "Έτοιμο. Ο ελεύθερος χώρος αυξήθηκε κατά " + gained + ".");
        if (failures > 0) {
            const std::string n = std::to_string(failures);
            message += core::L(" Not deleted: " + n + ".", " Δεν σβήστηκαν: " + n + ".");
        }
        assign(smartMessage_, std::move(message), Field::smartMessage);
    };
    background<int64_t>(
        [this, entries] {
            int64_t failures = 0;
            for (const cleanup::Junk& j : entries) failures += j.empty(sys_);
            return failures;
        },
        [this, cloudPart, finish](int64_t failures) {
            if (cloudPart)
                cleanAndWait(0, [finish, failures] { finish(failures); });
            else
                finish(failures);
        },
        userInitiated);
}

} // namespace model
