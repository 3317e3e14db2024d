#pragma once
// Stored paths (".\WORK\", "library\Main.bmp") come from settings and tables
// written on the original platform. resolvePath turns one into a host path:
// backslashes become slashes, and each component that does not exist as
// written is matched against the folder's entries without regard to ASCII case.
#include <string>
#include <string_view>

namespace wb {

// Host path for a stored path. Components that match nothing (a file about to
// be created) are kept as written. A trailing separator is kept.
std::string resolvePath(std::string_view stored);

// Equal but for the case of ASCII letters (Thai and other bytes compare as they are).
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// True when `name` may be used as one file-name component built from data (a
// user code, a set name, a table code): not empty, no separators, not "." or
// "..", no control bytes.
bool isSafeName(std::string_view name);

}  // namespace wb
