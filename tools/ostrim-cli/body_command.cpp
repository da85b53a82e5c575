/*
 * Handles the body command: it exports one note's body and prints the result as a single JSON
 * line. runBody parses the note ID, opens the database and note, and attaches a terminal progress
 * display to the reader for the export. It detaches the display before building the JSON. Exit
 * codes distinguish a usage error, a failure and a stop request.
 */
#include "tools/ostrim-cli/body_command.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "preview/body_export.h"

namespace ostrimcli {

namespace {

// The percentage of the file read back, on a terminal.
class TerminalItemProgress : public notes::ItemProgress {
public:
    explicit TerminalItemProgress(Terminal& term) : term_(term) {}
    // Erases the progress line only if one was printed, so nothing is written when progress was
    // never shown.
    ~TerminalItemProgress() override {
        if (shown_) term_.err << "\r\033[K" << std::flush;
    }
    // Each update returns to the start of the line and overwrites it; nothing is shown when the
    // terminal is not live or is quiet.
    void setPosition(int percent) override {
        if (!term_.live || term_.quiet) return;
        shown_ = true;
        term_.err << "\rReading " << percent << "%" << std::flush;
    }
    void setText(const std::string&) override {}

private:
    Terminal& term_;
    bool shown_ = false;
};

}  // namespace

bool parseNoteId(const std::string& text, uint32_t& id) {
    // Only plain digits pass, so signs, spaces and an empty string are rejected before conversion.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    // A value above the uint32_t range, such as "4294967296", sets an error code, so the function
    // returns false.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    return ec == std::errc() && end == text.data() + text.size();
}

int runBody(notes::NotesReader& reader, const BodyCommand& command, Terminal& term) {
    uint32_t noteId = 0;
    if (!parseNoteId(command.noteId, noteId)) {
        term.err << "ostrim-cli: NOTEID must be a decimal note ID: " << command.noteId << "\n";
        return kUsage;
    }
    if (!reader.openDatabase(databasePath(command.file, ""), ""))
        return reader.stopRequested ? stopped(term) : failed(reader, term);
    LNDocument document;
    try {
        // Failures here arrive as a thrown LNSTATUS and are reported with the note ID.
        reader.database.GetDocument(noteId, &document);
        document.Open();
    } catch (LNSTATUS status) {
        term.err << "ostrim-cli: note " << noteId << ": " << notes::statusText(status) << "\n";
        return kFailed;
    }

    TerminalItemProgress progress(term);
    // The progress object is a local, so the reader's pointer to it is cleared once the export and
    // preview read finish.
    reader.itemProgressB = &progress;
    reader.bodyFormat = command.bodyFormat;
    preview::BodyTriple body;
    int result = preview::exportBody(reader, document, body, command.preview ? 1 : 0);
    std::string previewRtf;
    // The preview RTF is read back from the export file only when the export reported RTF
    // available.
    if (command.preview && body.rtfAvailable)
        previewRtf = preview::readTextFile(reader, preview::bodyExportPath());
    reader.itemProgressB = nullptr;

    nlohmann::ordered_json out;
    out["result"] = result;
    out["rtfAvailable"] = body.rtfAvailable;
    out["plainText"] = body.plainText;
    out["rtfText"] = body.rtfText;
    if (command.preview) out["previewRtf"] = previewRtf;
    // Invalid UTF-8 in the text is replaced rather than throwing during dump.
    term.out << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    term.out.flush();
    // A stop request takes precedence over a failed result, and the JSON is printed either way.
    if (reader.stopRequested) return stopped(term);
    if (!result) return failed(reader, term);
    return kDone;
}

}  // namespace ostrimcli
