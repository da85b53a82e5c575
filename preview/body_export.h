#pragma once
// The body export: the plain text of a document's "Body" and, by the reader's body format, its
// RTF rendering by a Notes rich-text exporter. The save driver calls it once per document; the
// preview composition calls it in preview mode for large mail bodies.
//
// In preview mode the RTF goes through the file "ch111.rtf" in the process's private temporary
// folder (platform/base/tempdir.h), never in the shared one, where another user could plant a
// link under that fixed name. Every preview export deletes it first and leaves it behind: the
// preview page loads it from bodyExportPath(). The save road gets the RTF in memory and writes
// no file.
#include <string>
#include <string_view>

#include "notes/notes_reader.h"

namespace preview {

// The exported body of one document, consumed by the preview and the item transfers. The
// caller passes it in empty.
struct BodyTriple {
    int rtfAvailable = 0;   // 1 when an RTF rendering exists
    std::string rtfText;    // the rendering as read back from the file (save path only)
    std::string plainText;  // the plain text of "Body"
};

// The body export file: "ch111.rtf" in the private temporary folder. Throws
// std::runtime_error when that folder cannot be made.
std::string bodyExportPath();

// Exports the "Body" of `document` (open) by reader.bodyFormat: 1 text only, 2 RTF by the
// default exporter, 3 RTF by "nxrtf2.dll", falling back once to the default exporter when that
// one raises. In `previewMode` (1) the RTF is exported whatever the format and left in the file,
// with rtfText empty. A rich-text body gives its whole text (read in chunks), a text or text-list
// body its values joined by ";" and never RTF, a MIME body the text of its plain part (or of its
// HTML part when it has no plain one) and never RTF; other bodies, or none, leave the triple
// empty.
// Returns 0 when the document cannot be refreshed (lastError holds the Notes text), else 1.
// Works in either error mode of the Notes API and never throws.
int exportBody(notes::NotesReader& reader, LNDocument document, int& rtfAvailable,
               std::string& rtfText, std::string& plainText, int previewMode);
int exportBody(notes::NotesReader& reader, LNDocument document, BodyTriple& body,
               int previewMode);

// The plain text of the "Body" of `document` (open), as exportBody gives it, with no export:
// a rich-text body read whole in chunks, a text or text-list body its values joined by ";", a
// MIME body the text of its plain (or HTML) part; "" for none.
std::string bodyText(LNDocument document);

// The same for an export held in memory: `bytes` as the file would hold them.
std::string readText(notes::NotesReader& reader, std::string_view bytes);

// The text of the file at `path` exactly as written, line breaks included; "" when it cannot
// be opened. Moves reader.itemProgressB (when set) line by line to 100 * k / (lines + 10). A
// stop request does not cut it: the item in flight is finished whole.
// Bytes that are not UTF-8 are read as Windows-1252.
std::string readTextFile(notes::NotesReader& reader, const std::string& path);

}  // namespace preview
