// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/foundation.h"

#include "platform/env.h"
#include "platform/system.h"

#include <cstdlib>

namespace core {

// Gives callers the interface language, base folders, byte-count text, disk figures and the iCloud
// setting, mostly by asking the platform layer. The two folder paths are computed on first use and
// kept in function-local statics, cloudRoot() building on home(), whereas disk() and optimizeOn()
// ask again at each call. The one-argument gb() takes its language from greek() and leaves the
// formatting to the other.
bool greekFromLanguages(const std::vector<std::string>& languages) {
    return platform::greekFromLanguages(languages);
}

bool greek() {
    return platform::interfaceGreek();
}

std::string L(std::string_view en, std::string_view el) {
    return std::string(greek() ? el : en);
}

const std::string& home() {
    static const std::string value = [] {
        // Trailing slashes go, so that callers can append "/" themselves; a bare "/" stays, and
        // cloudRoot() handles it separately to avoid a double slash.
        std::string h = platform::homeFolder();
        while (h.size() > 1 && h.back() == '/') h.pop_back();
        return h;
    }();
    return value;
}

const std::string& cloudRoot() {
    static const std::string value =
        (home() == "/" ? std::string() : home()) + "/Library/Mobile Documents/com~apple~CloudDocs";
    return value;
}

namespace {

std::string grouped(unsigned __int128 n, char sep) {
    std::string digits = std::to_string(static_cast<unsigned long long>(n));
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += sep;
        out += digits[i];
    }
    return out;
}

} // namespace

std::string gb(int64_t bytes, bool el) {
    if (bytes == 0) return el ? "Μηδέν KB" : "Zero KB";
    // The magnitude of the smallest 64-bit number does not fit in int64_t.
    const uint64_t mag = bytes < 0 ? uint64_t(0) - uint64_t(bytes) : uint64_t(bytes);
    const std::string sign = bytes < 0 ? "-" : "";
    if (mag < 1000) {
        if (el) return sign + std::to_string(mag) + " byte";
        return sign + std::to_string(mag) + (mag == 1 ? " byte" : " bytes");
    }
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    int u = 0;
    uint64_t unit = 1000;
    // The unit is fixed before rounding, so 999,999 bytes stay in KB and round up to "1,000 KB";
    // that is when grouped() has a separator to insert.
    while (u < 5 && mag / unit >= 1000) {
        unit *= 1000;
        ++u;
    }
    const int digits = u == 0 ? 0 : u == 1 ? 1 : 2;
    const uint64_t scale = digits == 0 ? 1 : digits == 1 ? 10 : 100;
    // Round half away from zero, exactly, in 128-bit arithmetic.
    const unsigned __int128 scaled = (static_cast<unsigned __int128>(mag) * scale * 2 + unit) /
                                     (static_cast<unsigned __int128>(unit) * 2);
    const unsigned __int128 whole = scaled / scale;
    uint64_t frac = uint64_t(scaled % scale);
    int fracDigits = digits;
    // Trailing zeros are dropped: 1,500,000,000 bytes scale to 150, leaving 50, then 5, for "1.5
    // GB".
    while (fracDigits > 0 && frac % 10 == 0) {
        frac /= 10;
        --fracDigits;
    }
    std::string text = sign + grouped(whole, el ? '.' : ',');
    if (fracDigits > 0) {
        std::string f = std::to_string(frac);
        text += el ? ',' : '.';
        // Restores leading zeros lost in the number: 1,050,000,000 bytes leave 5 with two digits
        // due, giving "1.05 GB".
        text += std::string(size_t(fracDigits) - f.size(), '0') + f;
    }
    return text + " " + units[u];
}

std::string gb(int64_t bytes) {
    return gb(bytes, greek());
}

Disk disk() {
    const platform::VolumeFigures v = platform::volumeFigures(home());
    return {v.free, v.total};
}

bool optimizeOn(platform::System& sys) {
    // Without iCloud's domain there is no such setting: nothing will download again.
    if (!sys.hasAppDomain("com.apple.bird")) return true;
    const auto v = sys.appPreference("com.apple.bird", "optimize-storage");
    // The domain exists but holds no value: that counts as off, unlike a missing domain.
    if (!v) return false;
    using K = platform::PrefValue::Kind;
    switch (v->kind) {
    case K::boolean:
        return v->b;
    case K::integer:
        return v->i != 0;
    case K::real:
        return v->d != 0;
    default:
        return false;
    }
}

void disableMaterialization() {
    platform::disableMaterialization();
}

} // namespace core
