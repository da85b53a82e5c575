// NotesReader::listFolderItems: the preview rows of one view or folder.
#include "notes/folders.h"
#include "notes/names.h"
#include "notes/notes_reader.h"

namespace notes {

namespace {

class VectorSink : public PreviewRowSink {
public:
    explicit VectorSink(std::vector<PreviewRow>& rows) : rows_(rows) {}
    void addRow(PreviewRow row) override { rows_.push_back(std::move(row)); }

private:
    std::vector<PreviewRow>& rows_;
};

}  // namespace

int NotesReader::listFolderItems(const std::string& folderPath, std::vector<PreviewRow>& rows) {
    VectorSink sink(rows);
    return listFolderItems(folderPath, sink);
}

int NotesReader::listFolderItems(const std::string& folderPath, PreviewRowSink& rows) {
    if (stopRequested) return 0;
    std::string name = folderPath;
    if (!name.empty() && name.back() == '\\') name.pop_back();
    try {
        if (!databaseOpen || !database.ViewFolderExists(toNotes(name))) return 0;
        currentFolder = LNViewFolder();
        if (database.GetViewFolder(toNotes(name), &currentFolder) != LNNOERROR) return 0;
        if (currentFolder.Open(0) != LNNOERROR) return 0;
        // The database finds a view also by a name that differs in case; the listing wants
        // the exact one.
        if (toWide(currentFolder.GetName()) != name) {
            currentFolder.Close();
            return 0;
        }
    } catch (LNSTATUS) {
        return 0;
    }
    listEntries(rows);
    try {
        currentFolder.Close();
    } catch (LNSTATUS) {
    }
    return 1;
}

// A document that cannot be fetched or opened is left out, and so is one whose reading raises
// a status; the listing goes on with the next entry. (Ending the whole listing there, as a
// raised status once did, hid every later document of the folder.)
int NotesReader::listEntries(PreviewRowSink& rows) {
    LNINT count = 0;
    try {
        count = currentFolder.GetEntryCount();
    } catch (LNSTATUS) {
        return 0;
    }
    for (LNINT i = 0; i < count && !stopRequested; ++i) {
        if (progressWindow) progressWindow->setProgress(listingPercent(i, count));
        PreviewRow row;
        try {
            LNVFEntry entry = currentFolder[i];
            LNDocument document;
            if (entry.GetDocument(&document) != LNNOERROR) continue;
            if (document.Open(0) != LNNOERROR) continue;
            row = readRow(document);
            document.Close();
        } catch (LNSTATUS) {
            continue;
        }
        rows.addRow(std::move(row));
    }
    return 1;
}

int NotesReader::readPreviewRow(uint32_t noteId, PreviewRow& row) {
    try {
        LNDocument document;
        if (!databaseOpen || database.GetDocument(noteId, &document) != LNNOERROR) return 0;
        if (document.Open(0) != LNNOERROR) return 0;
        row = readRow(document);
        document.Close();
        return 1;
    } catch (LNSTATUS) {
        return 0;
    }
}

PreviewRow NotesReader::readRow(LNDocument document) {
    PreviewRow row;
    row.noteId = document.GetNoteID();
    std::string subject = readText("Subject", document);
    std::string sender = commonName(readText("From", document));
    std::string summary = attachmentSummary(document);
    std::string date = sentDateText(document);
    std::string size = std::to_string(document.GetSize());

    row.kind = itemKindOf(document);
    switch (row.kind) {
        case kCalendar:
        case kTask:
            date = readDateText("STARTDATETIME", document);
            break;
        case kJournal:
            date = readDateText("TimeCreated", document);
            if (date.empty()) date = readDateText("DiaryDate", document);
            break;
        case kContact: {
            std::array<std::string, 3> texts = contactRowTexts(readContact(document));
            sender = std::move(texts[0]);
            subject = std::move(texts[1]);
            date = std::move(texts[2]);
            break;
        }
        default:
            break;
    }
    row.columns[0] = std::move(sender);
    row.columns[1] = std::move(subject);
    row.columns[2] = std::move(date);
    row.columns[3] = std::move(size);
    if (!summary.empty()) row.columns[4] = std::move(summary);
    return row;
}

}  // namespace notes
