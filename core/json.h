// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pieces of the command-line modes' JSON documents (--json). Texts from the file
// system are bytes, not always UTF-8: such a text is written losslessly as an object
// {"base64": "..."} holding its bytes, any other as a JSON string.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Whether text is well-formed UTF-8: no stray or missing continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool validUtf8(std::string_view text);

// The JSON value of a text: "..." with the escapes JSON needs when the text is valid
// UTF-8, otherwise {"base64":"..."} with its bytes in standard Base64 (with padding).
[[nodiscard]] std::string jsonText(std::string_view text);

// The JSON value of a moment: "YYYY-MM-DDThh:mm:ssZ" (ISO 8601, UTC).
[[nodiscard]] std::string jsonDate(std::time_t t);

// "name":value, for building objects.
[[nodiscard]] std::string jsonField(std::string_view name, std::string_view value);
[[nodiscard]] std::string jsonField(std::string_view name, int64_t value);
[[nodiscard]] std::string jsonFlag(std::string_view name, bool value);

// {"name":[...]} with each of values (already JSON) on a line of its own, and a line
// feed at the end: one document for a listing.
[[nodiscard]] std::string jsonList(std::string_view name, const std::vector<std::string>& values);

} // namespace core
