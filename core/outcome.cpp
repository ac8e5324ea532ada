// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/outcome.h"

#include "core/foundation.h"
#include "platform/wording.h"

namespace core {

// Tells the figures of a pass as short sentences in Greek or English. The public forms all end in
// the private overload, where `shown` picks which wording of the platform texts is used. Sentences
// are gathered first and joined last, so the order of the tests is the order the user reads.
std::string Outcome::summary() const {
    return summary(greek());
}

std::string Outcome::summary(bool el) const {
    return summary(el, false);
}

std::string Outcome::shownSummary(bool el) const {
    return summary(el, true);
}

std::string Outcome::summary(bool el, bool shown) const {
    auto t = [el](const char* en, const char* gr) { return std::string(el ? gr : en); };
    auto words = [el, shown](platform::Text text) {
        return std::string((shown ? platform::shown(text) : platform::macWording(text)).in(el));
    };
    auto bytes = [el](int64_t n) { return gb(n, el); };
    std::vector<std::string> s;
    // Decided by the number removed, not the bytes, so a removal that freed 0 bytes is still told
    // as freed.
    if (removed != 0)
        s.push_back(t("Freed ", "Ελευθερώθηκαν ") + bytes(freed) + ".");
    else
        s.push_back(t("Nothing to remove.", "Δεν υπήρχε κάτι να αφαιρεθεί."));
    // `kept` and `recent` are byte figures and go through gb; the findings below them are plain
    // counts.
    if (kept > 0) s.push_back(bytes(kept) + words(platform::Text::keptSummary));
    if (recent > 0)
        s.push_back(bytes(recent) + t(" used recently.", " χρησιμοποιήθηκαν πρόσφατα."));
    if (inUse > 0) s.push_back(t("Open right now: ", "Ανοιχτά τώρα: ") + std::to_string(inUse));
    if (notUploaded > 0)
        s.push_back(t("Not uploaded yet: ", "Δεν έχουν ανέβει ακόμα: ") +
                    std::to_string(notUploaded));
    // Looping is told before refusals although the fields stand the other way round.
    if (looping > 0)
        s.push_back(t("Left alone because they keep downloading again: ",
                      "Ξανακατεβαίνουν συνέχεια και τα άφησα: ") +
                    std::to_string(looping));
    if (refused > 0) s.push_back(words(platform::Text::refusedSummary) + std::to_string(refused));
    if (stopped) s.push_back(t("Stopped.", "Διακόπηκε."));
    std::string out;
    for (const std::string& sentence : s) {
        // A space goes only between sentences, never first or last.
        if (!out.empty()) out += ' ';
        out += sentence;
    }
    return out;
}

} // namespace core
