#pragma once
// ostrim-cli preview: what the preview pane gets for one document, as one JSON object.
#include <string>

#include "notes/notes_reader.h"
#include "tools/ostrim-cli/commands.h"

namespace ostrimcli {

struct PreviewCommand {
    std::string file;
    std::string noteId;  // decimal
    std::string server;
};

// Writes {"kindCode", "rtf" (the composed preview string), "bodyFile" (true when the exported
// body file replaced the string), "bodyRtf" (that file's text), "html" (a MIME mail's HTML part),
// "header" (the pane's five header texts) and "attachments" ([{"name", "size"}])}. Large bodies
// are shown without asking. 1 (failed) when the database or the document cannot be opened.
int runPreview(notes::NotesReader& reader, const PreviewCommand& command, Terminal& term);

}  // namespace ostrimcli
