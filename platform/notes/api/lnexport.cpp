#include "platform/notes/api/lnexport.h"

#include <cctype>
#include <map>
#include <mutex>

#include "platform/notes/export/rtf_export.h"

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

// The exporters' own results as Notes statuses.
LNSTATUS exportStatus(uint32_t result) {
    switch (result) {
        case notesexport::ExportOk: return LNNOERROR;
        case notesexport::ExportBadRange: return LNERR_EXPORT_BAD_RANGE;
        case notesexport::ExportCannotWrite: return LNERR_EXPORT_WRITE_FAILED;
    }
    return LNERR_EXPORT_FAILED;
}

RichTextExporter builtin(notesexport::Quality quality) {
    return [quality](const cd::RichText& text, size_t start, size_t end,
                     const std::string& path) -> LNSTATUS {
        return exportStatus(notesexport::exportRtfFile(text, start, end, quality, path));
    };
}

}  // namespace

void registerBuiltinRichTextExporters() {
    std::lock_guard lock(registry().mutex);
    auto& exporters = registry().exporters;
    exporters.try_emplace("", builtin(notesexport::Quality::Default));
    exporters.try_emplace(lowered(notesexport::kBestExporterName),
                          builtin(notesexport::Quality::Best));
}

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
