/*
 * Keeps a process-wide table of rich text exporters, guarded by a mutex and keyed by lowercased
 * name, each with a file form and an optional memory form. Lookups return copies of the stored
 * functions, so later changes to the table do not affect exporters already handed out. When an
 * entry has no memory form, the memory lookup builds one that exports to a temporary file and
 * reads it back.
 */
#include "platform/notes/api/lnexport.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/base/tempdir.h"

#include "platform/notes/export/rtf_export.h"

namespace nsf {

namespace {

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct Exporter {
    RichTextExporter file;
    RichTextMemoryExporter memory;
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, Exporter> exporters;
};
// The table is a function-local static, so it is built on its first use from any caller.
Registry& registry() {
    static Registry r;
    return r;
}

// The exporters' own results as Notes statuses.
LNSTATUS exportStatus(uint32_t result) {
    // Any result other than the three known ones becomes LNERR_EXPORT_FAILED.
    switch (result) {
        case notesexport::ExportOk: return LNNOERROR;
        case notesexport::ExportBadRange: return LNERR_EXPORT_BAD_RANGE;
        case notesexport::ExportCannotWrite: return LNERR_EXPORT_WRITE_FAILED;
    }
    return LNERR_EXPORT_FAILED;
}

Exporter builtin(notesexport::Quality quality) {
    return {[quality](const cd::RichText& text, size_t start, size_t end,
                      const std::string& path) -> LNSTATUS {
                return exportStatus(notesexport::exportRtfFile(text, start, end, quality, path));
            },
            [quality](const cd::RichText& text, size_t start, size_t end,
                      std::string& output) -> LNSTATUS {
                output = notesexport::exportRtf(text, start, end, quality);
                // exportRtf gives back only a string, so empty output is the one failure this form
                // can detect, and it is reported as a bad range.
                return output.empty() ? LNERR_EXPORT_BAD_RANGE : LNNOERROR;
            }};
}

// The memory form of a file-only exporter: a file of its own, read back and deleted.
RichTextMemoryExporter throughFile(RichTextExporter file) {
    return [file = std::move(file)](const cd::RichText& text, size_t start, size_t end,
                                    std::string& output) -> LNSTATUS {
        // The counter is shared by every exporter built here, so concurrent exports in one process
        // get distinct file names.
        static std::atomic<unsigned> serial{0};
        std::string path;
        try {
            path = base::privateTempPath("export-" + std::to_string(++serial) + ".tmp");
        } catch (const std::exception&) {
            return LNERR_EXPORT_WRITE_FAILED;
        }
        LNSTATUS status = file(text, start, end, path);
        if (status == LNNOERROR) {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            // A temporary file that cannot be opened for reading turns a successful export into
            // LNERR_EXPORT_WRITE_FAILED.
            if (!in) status = LNERR_EXPORT_WRITE_FAILED;
            output = bytes.str();
        }
        // The file is removed whether the export succeeded or not.
        std::remove(path.c_str());
        return status;
    };
}

}  // namespace

void registerBuiltinRichTextExporters() {
    std::lock_guard lock(registry().mutex);
    auto& exporters = registry().exporters;
    // try_emplace keeps any exporter already registered under the empty name or the best-quality
    // name, whereas registerRichTextExporter replaces an existing entry.
    exporters.try_emplace("", builtin(notesexport::Quality::Default));
    exporters.try_emplace(lowered(notesexport::kBestExporterName),
                          builtin(notesexport::Quality::Best));
}

void registerRichTextExporter(std::string_view name, RichTextExporter exporter,
                              RichTextMemoryExporter memory) {
    std::lock_guard lock(registry().mutex);
    registry().exporters[lowered(name)] = {std::move(exporter), std::move(memory)};
}

void unregisterRichTextExporter(std::string_view name) {
    std::lock_guard lock(registry().mutex);
    registry().exporters.erase(lowered(name));
}

std::optional<RichTextExporter> findRichTextExporter(std::string_view name) {
    std::lock_guard lock(registry().mutex);
    auto it = registry().exporters.find(lowered(name));
    if (it == registry().exporters.end()) return std::nullopt;
    return it->second.file;
}

std::optional<RichTextMemoryExporter> findRichTextMemoryExporter(std::string_view name) {
    std::lock_guard lock(registry().mutex);
    auto it = registry().exporters.find(lowered(name));
    if (it == registry().exporters.end()) return std::nullopt;
    // The stored memory form is used when present; otherwise the fallback wraps a copy of the file
    // form.
    if (it->second.memory) return it->second.memory;
    return throughFile(it->second.file);
}

}  // namespace nsf
