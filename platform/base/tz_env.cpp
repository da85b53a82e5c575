#include "platform/base/tz_env.h"

#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace base {

std::optional<std::string_view> tzVariable() {
    // The environment as it stood at the last search: its array, the number of entries, the
    // last entry, and where TZ stood (or -1). A variable that is added lands at the end (the
    // terminator's slot is no longer empty, or the array moved); one that is removed shifts
    // those after it down (the last slot changes); a replaced value is a new entry pointer.
    struct Seen {
        char** array = nullptr;
        size_t count = 0;
        const char* lastEntry = nullptr;
        ptrdiff_t tz = -1;
        const char* tzEntry = nullptr;
    };
    thread_local Seen seen;
    char** env = environ;
    const bool same = env != nullptr && env == seen.array && env[seen.count] == nullptr &&
                      (seen.count == 0 || env[seen.count - 1] == seen.lastEntry) &&
                      (seen.tz < 0 || env[seen.tz] == seen.tzEntry);
    if (!same) {
        seen = Seen{};
        seen.array = env;
        if (env) {
            for (char** e = env; *e; ++e) {
                if (seen.tz < 0 && std::strncmp(*e, "TZ=", 3) == 0) {
                    seen.tz = e - env;
                    seen.tzEntry = *e;
                }
                ++seen.count;
            }
            if (seen.count) seen.lastEntry = env[seen.count - 1];
        }
    }
    if (seen.tz < 0) return std::nullopt;
    return std::string_view(seen.tzEntry + 3);
}

}  // namespace base
