#pragma once
// ostrim-cli body: the body export of one document (preview/body_export.h) as one JSON object.
#include <string>

#include "notes/notes_reader.h"
#include "tools/ostrim-cli/commands.h"

namespace ostrimcli {

struct BodyCommand {
    std::string file;
    std::string noteId;  // decimal
    int bodyFormat = 1;  // 1 text, 2 RTF by the default exporter, 3 RTF by "nxrtf2.dll"
    bool preview = false;
};

// Writes {"result", "rtfAvailable", "plainText", "rtfText"} and, in preview mode, "previewRtf":
// the text of the exported file, read before the tool ends and its temporary folder goes.
// 1 (failed) when the file or the document cannot be opened, or the export gives result 0.
int runBody(notes::NotesReader& reader, const BodyCommand& command, Terminal& term);

// A note ID as the command line gives it: decimal digits only, within 32 bits; false otherwise.
bool parseNoteId(const std::string& text, uint32_t& id);

}  // namespace ostrimcli
