// SPDX-License-Identifier: GPL-3.0-or-later
// --plan / --clean: one eviction pass over iCloud Drive and its printed report.
#include "app/modes.h"

#include "core/cleaner.h"
#include "core/foundation.h"
#include "core/json.h"
#include "core/node.h"

#include <algorithm>
#include <limits>

namespace app {

namespace {

constexpr int64_t defaultGrace = 3600;

} // namespace

int evictionCommand(const Args& args, platform::System& sys, std::ostream& out, std::ostream& err) {
    const bool clean = std::find(args.begin(), args.end(), "--clean") != args.end();
    const bool badGrace = given("--grace", args) == Given::notANumber;
    const bool badLimit = given("--limit", args) == Given::notANumber;
    if (clean && (badGrace || badLimit)) {
        // A mistyped value must never widen a real removal: nothing is removed.
        const std::string nothing = core::L("nothing was removed", "δεν αφαιρέθηκε τίποτα");
        if (badGrace) err << notANumberLine("--grace", args, nothing);
        if (badLimit) err << notANumberLine("--limit", args, nothing);
        return 2;
    }
    if (badGrace)
        err << notANumberLine("--grace", args,
                              core::L("the grace time of ", "ισχύει ο χρόνος χάριτος των ") +
                                  std::to_string(defaultGrace) +
                                  core::L(" seconds applies", " δευτερολέπτων"));
    if (badLimit)
        err << notANumberLine("--limit", args, core::L("no limit applies", "δεν ισχύει όριο"));
    err.flush();

    const std::string& root = core::cloudRoot();
    // A fresh Cleaner: a command-line pass never knows earlier evictions.
    core::Cleaner cleaner(sys);
    const int64_t grace = value("--grace", args).value_or(defaultGrace);
    const int64_t limit = value("--limit", args).value_or(std::numeric_limits<int64_t>::max());
    core::StopFlag stop;
    // The walk that measures `before` is the pass's own: walking again at once would
    // only repeat it. `after` is a new walk, since the folder may change meanwhile.
    const int64_t now = int64_t(cleaner.clock());
    core::TreePtr tree = core::scan(root);
    const int64_t before = tree->root().local;
    const core::Outcome o = cleaner.run(*tree, now, grace, !clean, limit, stop,
                                        [](const core::Outcome&, std::string) {});
    tree.reset();
    const int64_t after = core::scan(root)->root().local;

    if (jsonOutput(args)) {
        auto list = [](const std::vector<std::string>& paths) {
            std::string values;
            for (const std::string& p : paths)
                values += (values.empty() ? "" : ",") + core::jsonText(p);
            return "[" + values + "]";
        };
        out << "{" << core::jsonField("mode", clean ? "\"clean\"" : "\"plan\"") << ","
            << core::jsonField("before", before) << "," << core::jsonField("after", after) << ","
            << core::jsonField("summary", core::jsonText(o.summary())) << ","
            << core::jsonField("removed", o.removed) << "," << core::jsonField("freed", o.freed)
            << "," << core::jsonField("refused", o.refused) << ","
            << core::jsonField("lastError", core::jsonText(o.lastError)) << ","
            << core::jsonField("kept", list(o.keptPaths)) << ","
            << core::jsonField("notUploaded", list(o.waiting)) << "}\n";
        return 0;
    }

    out << (clean ? "CLEAN" : "PLAN") << " local " << core::gb(before) << " -> " << core::gb(after)
        << '\n';
    out << o.summary() << '\n';
    // Seven fields always, so an empty last error leaves a trailing space.
    out << "items " << o.removed << " bytes " << core::gb(o.freed) << " refused " << o.refused
        << ' ' << o.lastError << '\n';
    for (const std::string& path : o.keptPaths) out << "kept: " << path << '\n';
    for (const std::string& path : o.waiting) out << "not uploaded: " << path << '\n';
    return 0;
}

} // namespace app
