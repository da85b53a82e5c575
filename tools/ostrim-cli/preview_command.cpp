/*
 * Builds the preview of one note the way the preview pane would, then prints it as a single JSON
 * line. The note ID is parsed and the database opened first; the note's preview row then supplies
 * the header texts. The composed preview contributes the RTF, the HTML, the attachments and, when
 * a body file was exported, that file's text.
 */
#include "tools/ostrim-cli/preview_command.h"

#include <nlohmann/json.hpp>

#include "preview/body_export.h"
#include "preview/preview_document.h"
#include "tools/ostrim-cli/body_command.h"

namespace ostrimcli {

int runPreview(notes::NotesReader& reader, const PreviewCommand& command, Terminal& term) {
    uint32_t noteId = 0;
    if (!parseNoteId(command.noteId, noteId)) {
        term.err << "ostrim-cli: NOTEID must be a decimal note ID: " << command.noteId << "\n";
        return kUsage;
    }
    if (!reader.openDatabase(databasePath(command.file, command.server), command.server))
        return reader.stopRequested ? stopped(term) : failed(reader, term);
    notes::PreviewRow row;
    if (!reader.readPreviewRow(noteId, row)) {
        term.err << "ostrim-cli: note " << noteId << " cannot be opened\n";
        return kFailed;
    }
    const preview::Preview p = preview::composePreview(reader, noteId);
    if (reader.stopRequested) return stopped(term);
    if (p.kindCode == preview::kPreviewNone) {
        term.err << "ostrim-cli: note " << noteId << " cannot be previewed\n";
        return kFailed;
    }
    const preview::HeaderTexts h = preview::headerTexts(p.kindCode, row);

    nlohmann::ordered_json out;
    out["kindCode"] = p.kindCode;
    out["rtf"] = p.document;
    out["bodyFile"] = p.bodyFile;
    // The exported body file is read only when the preview says one was written; otherwise the
    // field is empty.
    out["bodyRtf"] = p.bodyFile ? preview::readTextFile(reader, preview::bodyExportPath()) : "";
    out["html"] = p.html;
    out["header"] = {{"text1", h.text1},
                     {"sender", h.sender},
                     {"subject", h.subject},
                     {"date", h.date},
                     {"text5", h.text5}};
    nlohmann::ordered_json strip = nlohmann::ordered_json::array();
    for (size_t i = 0; i < p.attachmentNames.size(); ++i)
        strip.push_back({{"name", p.attachmentNames[i]},
                         {"size", i < p.attachmentSizes.size() ? p.attachmentSizes[i] : ""}});
    out["attachments"] = std::move(strip);
    // dump(-1) prints one line, and the replace handler puts U+FFFD in place of invalid UTF-8
    // instead of throwing.
    term.out << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    term.out.flush();
    return kDone;
}

}  // namespace ostrimcli
