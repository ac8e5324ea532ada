// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Texts as the screen shows them, apart from the same texts on the command line.

#include <string>
#include <string_view>

namespace platform {

// The text with each byte count's number bound to its unit by a no-break space
// ("2.3\u00A0MB", "Zero\u00A0KB", "12\u00A0bytes"), so that wrapping a line never
// parts them. Only for what the screen shows: command-line lines keep plain spaces.
std::string keepSizesWhole(std::string_view text);

} // namespace platform
