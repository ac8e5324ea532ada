// Preferences: other applications' domains and our own, as property lists in
// ~/Library/Preferences.
#include "platform/env.h"
#include "platform/host.h"
#include "platform/plist.h"

#include <sys/stat.h>

namespace platform {

std::string preferencesFolder() {
    return homeFolder() + "/Library/Preferences";
}

namespace {

std::string domainFile(const std::string& domain) {
    return preferencesFolder() + "/" + domain + ".plist";
}

std::optional<PrefValue> valueOf(plist_t v) {
    if (!v) return std::nullopt;
    PrefValue out;
    switch (plist_get_node_type(v)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(v, &b);
        out = PrefValue::ofBool(b != 0);
        break;
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(v, &u);
        out = PrefValue::ofInt(int64_t(u)); // negative numbers are stored two's complement
        break;
    }
    case PLIST_REAL: {
        out.kind = PrefValue::Kind::real;
        plist_get_real_val(v, &out.d);
        break;
    }
    case PLIST_STRING: {
        char* s = nullptr;
        plist_get_string_val(v, &s);
        out = PrefValue::ofText(s ? s : "");
        free(s);
        break;
    }
    default:
        out.kind = PrefValue::Kind::other;
    }
    return out;
}

std::optional<PrefValue> read(const std::string& domain, const std::string& key) {
    Plist root = readPlist(domainFile(domain));
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
    return valueOf(plist_dict_get_item(root.get(), key.c_str()));
}

} // namespace

std::optional<PrefValue> HostSystem::appPreference(const std::string& domain,
                                                   const std::string& key) {
    return read(domain, key);
}

std::optional<PrefValue> HostSystem::defaultsValue(const std::string& key) {
    return read(appID, key);
}

void HostSystem::setDefaultsValue(const std::string& key, const PrefValue& value) {
    const std::string file = domainFile(appID);
    Plist root = readPlist(file);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) root = Plist(plist_new_dict());
    plist_t node = nullptr;
    switch (value.kind) {
    case PrefValue::Kind::boolean:
        node = plist_new_bool(value.b);
        break;
    case PrefValue::Kind::integer:
        node = plist_new_uint(uint64_t(value.i));
        break;
    case PrefValue::Kind::real:
        node = plist_new_real(value.d);
        break;
    case PrefValue::Kind::text:
        node = plist_new_string(value.s.c_str());
        break;
    case PrefValue::Kind::other:
        return;
    }
    plist_dict_set_item(root.get(), key.c_str(), node);
    const std::string home = homeFolder();
    mkdir((home + "/Library").c_str(), 0700);
    mkdir(preferencesFolder().c_str(), 0700);
    writePlistAtomically(file, root.get());
}

} // namespace platform
