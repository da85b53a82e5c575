#include "platform/notes/api/lnexport.h"

#include <cctype>
#include <map>
#include <mutex>

namespace nsf {

namespace {

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct Registry {
    std::mutex mutex;
    std::map<std::string, RichTextExporter> exporters;
};
Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

void registerRichTextExporter(std::string_view name, RichTextExporter exporter) {
    std::lock_guard lock(registry().mutex);
    registry().exporters[lowered(name)] = std::move(exporter);
}

void unregisterRichTextExporter(std::string_view name) {
    std::lock_guard lock(registry().mutex);
    registry().exporters.erase(lowered(name));
}

std::optional<RichTextExporter> findRichTextExporter(std::string_view name) {
    std::lock_guard lock(registry().mutex);
    auto it = registry().exporters.find(lowered(name));
    if (it == registry().exporters.end()) return std::nullopt;
    return it->second;
}

}  // namespace nsf
