#pragma once
// The process's private temporary folder: made on first use under the system temporary folder
// (TMPDIR, else /tmp) with mode 0700, and removed with everything in it when the process exits.
// Files with fixed names (the body export file, the EML transfer file) live here, so that no
// other user can plant a link under those names.
#include <string>
#include <string_view>

namespace base {

// Path of the folder, without a trailing "/". Throws std::runtime_error if it cannot be made.
const std::string& privateTempDir();

// Path of `name` inside the folder; `name` must already be a safe file name.
std::string privateTempPath(std::string_view name);

// Reduces a name that comes from data (an attachment name) to a safe file name: no path
// separators, no "." or "..", no control characters, at most 120 bytes of valid UTF-8.
// An empty result becomes "file".
std::string safeFileName(std::string_view name);

}  // namespace base
