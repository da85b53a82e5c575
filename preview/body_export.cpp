#include "preview/body_export.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>

#include "platform/base/tempdir.h"
#include "platform/base/text.h"
#include "preview/mime_body.h"

namespace preview {

namespace {

// A Notes call in either error mode: its returned or its raised status. A failure of the
// stand-in below the API (an exception of another kind) counts as `otherwise`.
template <class F>
LNSTATUS call(F&& notesCall, LNSTATUS otherwise = LNERR_ITEM_DAMAGED) {
    try {
        return notesCall();
    } catch (LNSTATUS status) {
        return status;
    } catch (const std::exception&) {
        return otherwise;
    }
}

void removeFile(const std::string& path) {
    if (!path.empty()) std::remove(path.c_str());  // a missing file is no error
}

// The whole text of the rich text. One read from the start cursor gives it when it fits;
// otherwise the text is read again, chunk after chunk, between a start and an end cursor.
std::string richPlainText(const LNRichText& richText) {
    LNRTCursor start;
    if (call([&] { return richText.GetCursor(&start); }) != LNNOERROR) return "";
    LNString first;
    LNSTATUS status = call([&] { return richText.GetText(start, &first); });
    if (status != LNWARN_TOO_MUCH_TEXT) return status == LNNOERROR ? notes::toWide(first) : "";

    LNRichText copy = richText;
    LNRTCursor from, end;
    if (call([&] { return copy.GetCursor(&from); }) != LNNOERROR ||
        call([&] { return copy.GetEndCursor(&end); }) != LNNOERROR)
        return notes::toWide(first);
    std::string text;
    do {
        LNString chunk;
        status = call([&] { return copy.GetText(&from, end, &chunk); });
        if (status == LNNOERROR || status == LNWARN_TOO_MUCH_TEXT) text += notes::toWide(chunk);
    } while (status == LNWARN_TOO_MUCH_TEXT);
    return text;
}

// Reads "Body": a rich-text body into `richText` (true), any other readable body as its plain
// text into `plainText` (false).
bool readBody(const LNDocument& document, LNRichText& richText, std::string& plainText) {
    const LNString body = "Body";
    bool rich = false;
    LNITEMTYPE type = 0;
    if (call([&] { return document.GetItemType(body, &type); }) == LNNOERROR) {
        if (type == LNITEMTYPE_RICHTEXT) {
            rich = call([&] { return document.GetItem(body, &richText); }) == LNNOERROR;
        } else if (type == LNITEMTYPE_TEXT_LIST || type == LNITEMTYPE_TEXT) {
            // Notes stores the body of a plain-text mail as one text item (0x0500): it reads
            // like a list of one value. Only lists were read once, and such bodies were lost.
            LNText text;
            LNString joined;
            if (call([&] { return document.GetItem(body, &text); }) == LNNOERROR &&
                call([&] { return text.GetText(&joined, ";"); }) == LNNOERROR)
                plainText = notes::toWide(joined);
        } else if (type == LNITEMTYPE_MIME_PART) {
            // Mail kept as MIME: its plain part, or the text of its HTML. Such a body has no
            // rich text to export as RTF; the transfer takes its HTML from the MIME itself.
            std::string entity;
            if (call([&] { return document.GetMIMEText(body, &entity); }) == LNNOERROR)
                plainText = mimePlainText(entity);
        }
    }
    return rich;
}

// Exports [start, end) to `path` as RTF. Body format 3 asks "nxrtf2.dll" first and, when that
// raises (a missing or failing library), the default exporter once. The reader runs the API in
// throw mode, where every failing Export raises; a failing status returned in the other mode
// falls back the same way.
LNSTATUS exportRtf(const LNRichText& richText, const std::string& path, const LNRTCursor& start,
                   const LNRTCursor& end, int bodyFormat) {
    const LNString file = notes::toNotes(path);
    if (bodyFormat == 3) {
        LNSTATUS best = call([&] { return richText.Export(file, "nxrtf2.dll", start, end, "RTF"); },
                             LNERR_EXPORT_FAILED);
        if (best == LNNOERROR) return best;
    }
    return call([&] { return richText.Export(file, start, end, "RTF"); }, LNERR_EXPORT_FAILED);
}

// The same export handed back in memory, for the save road: no file per document.
LNSTATUS exportRtfText(const LNRichText& richText, std::string& rtf, const LNRTCursor& start,
                       const LNRTCursor& end, int bodyFormat) {
    if (bodyFormat == 3) {
        LNSTATUS best =
            call([&] { return richText.ExportToMemory(&rtf, "nxrtf2.dll", start, end, "RTF"); },
                 LNERR_EXPORT_FAILED);
        if (best == LNNOERROR) return best;
    }
    return call([&] { return richText.ExportToMemory(&rtf, LNString(), start, end, "RTF"); },
                LNERR_EXPORT_FAILED);
}

// Text of the file as the program holds it: valid UTF-8. An RTF file is 7-bit text by rule,
// but a writer may put 8-bit bytes of its code page in; they are read as Windows-1252.
void appendFileText(std::string& text, const std::string& bytes) {
    if (base::isValidUtf8(bytes)) {
        text += bytes;
    } else {
        text += base::cp1252ToUtf8(bytes);
    }
}

}  // namespace

std::string bodyExportPath() { return base::privateTempPath("ch111.rtf"); }

std::string bodyText(LNDocument document) {
    LNRichText richText;
    std::string plainText;
    if (readBody(document, richText, plainText)) plainText = richPlainText(richText);
    return plainText;
}

int exportBody(notes::NotesReader& reader, LNDocument document, int& rtfAvailable,
               std::string& rtfText, std::string& plainText, int previewMode) {
    // Only the preview goes through the file; the save road takes the RTF in memory and
    // leaves the file alone (it once deleted it twice for every document, in every format).
    const bool toFile = previewMode == 1;
    std::string path;
    if (toFile) {
        try {
            path = bodyExportPath();
        } catch (const std::exception&) {
            // Without the private folder there is nowhere safe to export to: plain text only.
        }
        removeFile(path);
    }
    rtfAvailable = 0;

    if (LNSTATUS status = call([&] { return document.RefreshObjectFromNoteHandle(); })) {
        reader.setError(notes::statusText(status));
        return 0;
    }

    LNRichText richText;
    const bool rich = readBody(document, richText, plainText);
    if (toFile) removeFile(path);
    if (!rich) return 1;

    plainText = richPlainText(richText);

    LNRTCursor start, end;
    if (call([&] { return richText.GetCursor(&start); }) != LNNOERROR) return 1;
    const int format = reader.bodyFormat;
    if (!(format == 2 || format == 3 || previewMode == 1)) return 1;
    if (call([&] { return richText.GetEndCursor(&end); }) != LNNOERROR) return 1;
    if (toFile) {
        if (path.empty()) return 1;
        if (exportRtf(richText, path, start, end, format) != LNNOERROR) return 1;
        rtfAvailable = 1;  // the preview page loads the file itself
        return 1;
    }
    std::string rtf;
    if (exportRtfText(richText, rtf, start, end, format) != LNNOERROR) return 1;
    // Valid UTF-8 with no progress to show is the text as it is: taken over, not read line by
    // line into a copy.
    if (!reader.itemProgressB && base::isValidUtf8(rtf))
        rtfText = std::move(rtf);
    else
        rtfText = readText(reader, rtf);
    if (!rtfText.empty()) rtfAvailable = 1;
    return 1;
}

int exportBody(notes::NotesReader& reader, LNDocument document, BodyTriple& body,
               int previewMode) {
    return exportBody(reader, std::move(document), body.rtfAvailable, body.rtfText,
                      body.plainText, previewMode);
}

// Lines are read with their line breaks. RTF writers may end a control word with a line break,
// so joining the lines without them (as the wizard once did) glued "\par" and a following "Next"
// into the unknown word "\parNext" and lost the text. Progress still follows the lines. A stop
// request does not cut the read: the body of the item in flight is saved whole (the read once
// ended at the line where Stop was found, and the item was saved with a cut body).
std::string readText(notes::NotesReader& reader, std::string_view bytes) {
    size_t lines = 0;
    for (char c : bytes) lines += c == '\n';
    if (!bytes.empty() && bytes.back() != '\n') ++lines;
    const size_t divisor = lines + 10;
    // Valid UTF-8 as a whole is valid line by line: one pass instead of one per line.
    const bool utf8 = base::isValidUtf8(bytes);
    std::string text;
    if (utf8) text.reserve(bytes.size());
    int shown = -1;
    size_t k = 0;
    for (size_t at = 0; at < bytes.size();) {
        size_t next = bytes.find('\n', at);
        next = next == std::string_view::npos ? bytes.size() : next + 1;
        int percent = int(100 * ++k / divisor);
        if (reader.itemProgressB && percent != shown) {
            reader.itemProgressB->setPosition(percent);
            shown = percent;
        }
        std::string_view line = bytes.substr(at, next - at);
        if (utf8)
            text += line;
        else
            appendFileText(text, std::string(line));
        at = next;
    }
    return text;
}

std::string readTextFile(notes::NotesReader& reader, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return readText(reader, bytes.str());
}

}  // namespace preview
