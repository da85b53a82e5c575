#pragma once
// The TZ environment variable, without a walk of the whole environment at every date.
#include <optional>
#include <string_view>

namespace base {

// What getenv("TZ") gives: the value, or nothing when TZ is not set. The environment is searched
// again only when its entries moved since the last call on this thread (setenv, putenv or
// unsetenv of any variable moves or replaces an entry of the array); otherwise the entry found
// last time is read as it stands.
std::optional<std::string_view> tzVariable();

}  // namespace base
