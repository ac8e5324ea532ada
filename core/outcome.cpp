#include "core/outcome.h"

#include "core/foundation.h"

namespace core {

std::string Outcome::summary() const {
    return summary(greek());
}

std::string Outcome::summary(bool el) const {
    auto t = [el](const char* en, const char* gr) { return std::string(el ? gr : en); };
    auto bytes = [el](int64_t n) { return gb(n, el); };
    std::vector<std::string> s;
    if (removed != 0)
        s.push_back(t("Freed ", "Ελευθερώθηκαν ") + bytes(freed) + ".");
    else
        s.push_back(t("Nothing to remove.", "Δεν υπήρχε κάτι να αφαιρεθεί."));
    if (kept > 0)
        s.push_back(bytes(kept) + t(" stayed because of Keep Downloaded.",
                                    " έμειναν επειδή έχουν Keep Downloaded."));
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
    if (refused > 0)
        s.push_back(t("macOS refused: ", "Το macOS αρνήθηκε: ") + std::to_string(refused));
    if (stopped) s.push_back(t("Stopped.", "Διακόπηκε."));
    std::string out;
    for (const std::string& sentence : s) {
        if (!out.empty()) out += ' ';
        out += sentence;
    }
    return out;
}

} // namespace core
