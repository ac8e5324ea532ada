// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/json.h"

namespace core {

// Builds pieces of JSON text that callers join into a document. Raw bytes enter through jsonText,
// which asks validUtf8 first: bytes that pass are quoted and escaped, the rest go out through
// base64. The field and list builders escape nothing, so a value must already be JSON when it
// reaches them and a name must need no escapes. No state is kept between calls.
bool validUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false; // a continuation byte first, C0/C1 (overlong) or beyond F4
        }
        // The sequence takes more + 1 bytes, so one cut short by the end of the text is refused
        // here, before p[i] could read past it.
        if (end - p <= more) return false;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Overlong three- and four-byte forms, surrogates, beyond the last code point.
        if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += more + 1;
    }
    return true;
}

namespace {

std::string base64(std::string_view bytes) {
    static constexpr char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // Without the uint8_t step, a byte from 0x80 up would be sign-extended where char is
        // signed and spoil the bits of its neighbours.
        const uint32_t n = uint32_t(uint8_t(bytes[i])) << 16 |
                           uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        out += digits[n >> 18];
        out += digits[(n >> 12) & 63];
        out += digits[(n >> 6) & 63];
        out += digits[n & 63];
    }
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        // One or two bytes are left, and the missing ones count as zero: a lone 0x4D gives digits
        // 19 and 16, so "TQ==".
        const uint32_t n =
            uint32_t(uint8_t(bytes[i])) << 16 | (two ? uint32_t(uint8_t(bytes[i + 1])) << 8 : 0);
        out += digits[n >> 18];
        out += digits[(n >> 12) & 63];
        out += two ? digits[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

} // namespace

std::string jsonText(std::string_view text) {
    if (!validUtf8(text)) return "{\"base64\":\"" + base64(text) + "\"}";
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            // Compared unsigned, since the bytes of a multi-byte character may be negative as char
            // and would wrongly count as control characters.
            if (uint8_t(c) < 0x20) {
                static constexpr char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[uint8_t(c) >> 4];
                out += hex[uint8_t(c) & 15];
            } else {
                out += c;
            }
        }
    }
    return out + '"';
}

std::string jsonDate(std::time_t t) {
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return "null";
    char buf[40];
    const size_t n = std::strftime(buf, sizeof buf, "\"%Y-%m-%dT%H:%M:%SZ\"", &tm);
    // A count of 0 means the text did not fit and buf holds nothing usable. The quotes are part of
    // the format, so null stays bare.
    return n ? std::string(buf, n) : std::string("null");
}

std::string jsonField(std::string_view name, std::string_view value) {
    return "\"" + std::string(name) + "\":" + std::string(value);
}

std::string jsonField(std::string_view name, int64_t value) {
    return jsonField(name, std::to_string(value));
}

std::string jsonFlag(std::string_view name, bool value) {
    return jsonField(name, value ? "true" : "false");
}

std::string jsonList(std::string_view name, const std::vector<std::string>& values) {
    std::string out = "{\"" + std::string(name) + "\":[";
    // The separator goes before each value, so no comma trails the last one.
    for (size_t i = 0; i < values.size(); ++i) out += (i ? ",\n" : "\n") + values[i];
    return out + (values.empty() ? "]}\n" : "\n]}\n");
}

} // namespace core
