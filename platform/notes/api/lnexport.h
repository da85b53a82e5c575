#pragma once
// The registry of rich-text exporters that LNRichText::Export looks up by library name: ""
// names the default exporter, "nxrtf2.dll" the high-fidelity one. Names compare without regard
// to case. The client's two built-in exporters (platform/notes/export) are registered by
// LNNotesSession::Initialize under those names, each only where no exporter is registered yet, so
// that a host (or a test) may put its own in place, or remove one to stand for a missing library.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/notes/api/lnstatus.h"
#include "platform/notes/cd/richtext.h"

namespace nsf {

// Renders the characters [startChar, endChar) of the rich text's plain text (as cd::plainText
// gives it, counted in Unicode characters) into the file at `outputPath` (UTF-8 path) in the
// given format ("RTF"). Returns LNNOERROR or a status; it is not thrown by the exporter.
using RichTextExporter = std::function<LNSTATUS(const cd::RichText& text, size_t startChar,
                                                size_t endChar, const std::string& outputPath)>;

// The same rendering handed back in memory: its bytes replace `output`.
using RichTextMemoryExporter = std::function<LNSTATUS(const cd::RichText& text, size_t startChar,
                                                      size_t endChar, std::string& output)>;

// An exporter registered without a memory form is still found by findRichTextMemoryExporter:
// it then renders into a file of its own in the private temporary folder, read back and
// deleted.
void registerRichTextExporter(std::string_view libraryName, RichTextExporter exporter,
                              RichTextMemoryExporter memory = {});
void unregisterRichTextExporter(std::string_view libraryName);
std::optional<RichTextExporter> findRichTextExporter(std::string_view libraryName);
std::optional<RichTextMemoryExporter> findRichTextMemoryExporter(std::string_view libraryName);

// Registers the default exporter under "" and the best one under "nxrtf2.dll" where those names
// are free. The exporters' results become LNNOERROR, LNERR_EXPORT_BAD_RANGE or
// LNERR_EXPORT_WRITE_FAILED.
void registerBuiltinRichTextExporters();

}  // namespace nsf
