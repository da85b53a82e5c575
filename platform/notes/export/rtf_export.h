#pragma once
// The rich-text exporters that LNRichText::Export uses: rich text (a range of it) to RTF 1.x.
//   Quality::Default  the client's own exporter ("Low Quality - Medium Speed"): paragraphs, line
//                     breaks, bold, italic, underline, font size; tables as tab-separated lines;
//                     attachments as their file names.
//   Quality::Best     the exporter library "nxrtf2.dll" ("Best Quality - Lowest Speed"): also a
//                     font table with the faces, colours, strikeout, paragraph alignment, RTF
//                     tables, hyperlink fields, horizontal rules and attachment markers.
#include <cstdint>
#include <string>

#include "platform/notes/cd/richtext.h"

namespace notesexport {

enum class Quality { Default, Best };

// The library name under which LNRichText::Export finds the best exporter.
inline constexpr const char* kBestExporterName = "nxrtf2.dll";

// Results of exportRtfFile; the LN layer maps them onto its own statuses.
enum ExportStatus : uint32_t {
    ExportOk = 0,
    ExportBadRange = 1,    // start lies after end, or after the end of the text
    ExportCannotWrite = 2  // the file could not be created or written completely
};

// Positions count characters (code points) of cd::plainText(text), where every paragraph
// break and line break counts two ("\r\n"): the positions of LNRTCursor. The range is
// [start, end); an end at or past the end of the text takes everything to the end. A paragraph
// or table that the range cuts is exported in part, with its formatting.
// Returns "" for a bad range.
std::string exportRtf(const cd::RichText& text, size_t start, size_t end, Quality quality);

// Writes the export to `path` (replacing it) and returns ExportOk or a failure status.
uint32_t exportRtfFile(const cd::RichText& text, size_t start, size_t end, Quality quality,
                       const std::string& path);

// The part of `text` inside [start, end), in the same model. Exposed for the tests.
cd::RichText sliceRichText(const cd::RichText& text, size_t start, size_t end);

// The length of cd::plainText(text) in characters: the position of the end cursor.
size_t plainTextLength(const cd::RichText& text);

}  // namespace notesexport
