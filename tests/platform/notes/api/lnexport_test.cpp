// LNRichText::Export through the exporters that the session registers: what lands in the file,
// the statuses of a failing export, and that cursor positions are the exporters' positions.
#include <gtest/gtest.h>

#include <cstring>

#include "ln_fixture.h"
#include "platform/base/text.h"
#include "platform/notes/cd/richtext_json.h"
#include "tests/platform/notes/cd/samples.h"
#include "platform/notes/export/rtf_export.h"
#include "platform/rtf/plain_text.h"

using namespace nsftest;

namespace {

// Writes a database with one note whose "Body" is `text`; returns the note ID.
nsf::NOTEID writeBody(const std::string& path, const cd::RichText& text) {
    // Each encoded segment becomes its own "Body" item, in order, and the font table goes into
    // "$Fonts" only when it is not empty.
    cd::EncodedRichText enc = cd::encode(text);
    nsf::NsfWriter w(path);
    std::vector<nsf::ItemRecord> items{nsf::textItem("Subject", "export")};
    for (auto& s : enc.segments) items.push_back({"Body", nsf::TYPE_COMPOSITE, 0, s});
    if (!enc.fontTable.empty()) items.push_back({"$Fonts", nsf::TYPE_COMPOSITE, 0, enc.fontTable});
    nsf::NOTEID id = w.addNote(items);
    w.finish();
    return id;
}

const char* kStyled = R"([
    {"par": [{"text": "Bold", "bold": true}, {"text": " red", "color": "#FF0000"}], "align": "center"},
    {"table": [[[{"par": [{"text": "A1"}]}], [{"par": [{"text": "B1"}]}]]]},
    {"par": [{"link": "https://example.com/", "text": "site"}, {"attachment": "plan.pdf"}]}])";

// Reads the whole file as bytes, so the output can be compared exactly with exportRtf's string.
std::string fileText(const std::string& path) {
    base::Bytes bytes = readAll(path);
    return std::string(bytes.begin(), bytes.end());
}

// Strips CR and LF from both ends only. For example, "\r\nab\n" gives from = 2 and last = 3, so
// substr(2, 2) returns "ab"; a string made only of breaks gives "".
std::string trimBreaks(std::string s) {
    size_t from = s.find_first_not_of("\r\n");
    if (from == std::string::npos) return "";
    return s.substr(from, s.find_last_not_of("\r\n") + 1 - from);
}

class LNExportTest : public LNTest {
protected:
    // Rewrites body.nsf on each call and keeps the database and note in members, so the returned
    // LNRichText is read while they stay open.
    LNRichText body(const cd::RichText& text) {
        nsf::NOTEID id = writeBody(fx.dir + "/body.nsf", text);
        session.GetDatabase((fx.dir + "/body.nsf").c_str(), &db);
        EXPECT_EQ(LNNOERROR, db.Open());
        doc = openDoc(db, id);
        LNRichText rt;
        EXPECT_EQ(LNNOERROR, doc.GetItem("Body", &rt));
        return rt;
    }
    LNDatabase db;
    LNDocument doc;
};

}  // namespace

TEST_F(LNExportTest, SessionRegistersBothBuiltinExporters) {
    LNRichText rt = body(cd::richTextFromJson(nlohmann::json::parse(kStyled)));
    LNRTCursor start, end;
    rt.GetCursor(&start);
    rt.GetEndCursor(&end);
    // The whole plain text length, used as the end position of the expected exportRtf call.
    const size_t all = notesexport::plainTextLength(rt.GetRichText());
    struct Case {
        const char* library;
        notesexport::Quality quality;
        bool tablesAndColours;
    };
    // An empty library name selects the default quality; the library name selects Best whatever
    // its case, which shows that lookup ignores case.
    for (const Case& c : std::initializer_list<Case>{
             {"", notesexport::Quality::Default, false},
             {"nxrtf2.dll", notesexport::Quality::Best, true},
             {"NXRTF2.DLL", notesexport::Quality::Best, true},
         }) {
        SCOPED_TRACE(c.library);
        std::string out = fx.dir + "/ch111.rtf";
        // Removed first, so an older file cannot pass the comparison.
        std::remove(out.c_str());
        ASSERT_EQ(LNNOERROR, rt.Export(out.c_str(), c.library, start, end, "RTF"));
        std::string rtf = fileText(out);
        EXPECT_EQ(notesexport::exportRtf(rt.GetRichText(), 0, all, c.quality), rtf);
        // Only the Best exporter writes table rows and a colour table.
        EXPECT_EQ(c.tablesAndColours, rtf.find("\\trowd") != std::string::npos);
        EXPECT_EQ(c.tablesAndColours, rtf.find("\\colortbl") != std::string::npos);
    }
    std::string out = fx.dir + "/default.rtf";
    // The overload without a library name behaves as the empty name, which is the default
    // exporter.
    ASSERT_EQ(LNNOERROR, rt.Export(out.c_str(), start, end, "RTF"));
    EXPECT_EQ(notesexport::exportRtf(rt.GetRichText(), 0, all, notesexport::Quality::Default),
              fileText(out));
}

TEST_F(LNExportTest, ExportFailuresAreStatusesWithTheirTexts) {
    LNRichText rt = body(cd::richTextFromJson(nlohmann::json::parse(kStyled)));
    LNRTCursor start, end;
    rt.GetCursor(&start);
    rt.GetEndCursor(&end);
    const std::string good = fx.dir + "/ch111.rtf";
    // A path through a regular file cannot be created, even by root.
    const std::string unwritable = fx.configPath + "/ch111.rtf";
    struct Case {
        const char* name;
        std::string path;
        const char* library;
        bool reversed;
        LNSTATUS status;
        const char* text;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"unwritable default", unwritable, "", false, LNERR_EXPORT_WRITE_FAILED,
              "Unable to write the export file"},
             {"unwritable best", unwritable, "nxrtf2.dll", false, LNERR_EXPORT_WRITE_FAILED,
              "Unable to write the export file"},
             {"start after end", good, "nxrtf2.dll", true, LNERR_EXPORT_BAD_RANGE,
              "The range to export lies outside the rich text"},
             {"no such library", good, "nxrtf3.dll", false, LNERR_EXPORTER_NOT_FOUND,
              "Rich text exporter not found"},
         }) {
        SCOPED_TRACE(c.name);
        // The reversed case passes the end cursor as from and the start cursor as to.
        const LNRTCursor& from = c.reversed ? end : start;
        const LNRTCursor& to = c.reversed ? start : end;
        // Removes any earlier output, so the exists check below only sees a file this case wrote.
        std::remove(good.c_str());
        EXPECT_EQ(c.status, rt.Export(c.path.c_str(), c.library, from, to, "RTF"));
        EXPECT_EQ(c.text, LNGetErrorMessage(c.status));
        // A failed export leaves no file behind at its path.
        EXPECT_FALSE(std::filesystem::exists(c.path));
        LNSetThrowAllErrorsGlobal(true);
        try {
            // In throw mode the same call must throw the very status it returned before.
            rt.Export(c.path.c_str(), c.library, from, to, "RTF");
            ADD_FAILURE() << "no exception in throw mode";
        } catch (LNSTATUS status) {
            EXPECT_EQ(c.status, status);
        }
        LNSetThrowAllErrorsGlobal(false);
    }
}

// The body export's fall-back: a missing "nxrtf2.dll" raises, and the default exporter is then
// reachable on the same cursors.
TEST_F(LNExportTest, MissingBestExporterRaisesSoTheDefaultCanTakeOver) {
    LNRichText rt = body(cd::richTextFromJson(nlohmann::json::parse(kStyled)));
    LNRTCursor start, end;
    rt.GetCursor(&start);
    rt.GetEndCursor(&end);
    const std::string out = fx.dir + "/ch111.rtf";
    // Removes the Best exporter for this session only; the session restart at the end of this test
    // finds it again.
    nsf::unregisterRichTextExporter("nxrtf2.dll");
    LNSetThrowAllErrorsGlobal(true);
    LNSTATUS raised = LNNOERROR;
    LNSTATUS status = LNNOERROR;
    try {
        status = rt.Export(out.c_str(), "nxrtf2.dll", start, end, "RTF");
    } catch (LNSTATUS s) {
        raised = s;
        // The fallback uses the same cursors with the default overload.
        status = rt.Export(out.c_str(), start, end, "RTF");
    }
    LNSetThrowAllErrorsGlobal(false);
    EXPECT_EQ(LNERR_EXPORTER_NOT_FOUND, raised);
    EXPECT_EQ(LNNOERROR, status);
    // end.GetPosition() is the whole plain text length, so this is the full default export.
    EXPECT_EQ(notesexport::exportRtf(rt.GetRichText(), 0, size_t(end.GetPosition()),
                                     notesexport::Quality::Default),
              fileText(out));

    // A new session finds the library again.
    session.Term(0);
    ASSERT_EQ(LNNOERROR, session.Initialize(300, 0, nullptr, true, fx.configPath.c_str()));
    EXPECT_EQ(LNNOERROR, rt.Export(out.c_str(), "nxrtf2.dll", start, end, "RTF"));
}

// Cursors and exporters both count the characters (code points) of the plain text. Characters
// outside the BMP, line breaks, links and attachments all count, so a count in UTF-16 units or
// bytes on either side would move every chunk's export away from the chunk's text.
TEST_F(LNExportTest, CursorPositionsAreTheExportersPositions) {
    // Builds one run of any kind; text is the run's visible text and target the link address.
    auto run = [](cd::Run::Kind kind, std::string text, std::string target = {}) {
        cd::Run r;
        r.kind = kind;
        r.text = std::move(text);
        r.target = std::move(target);
        return r;
    };
    cd::RichText text;
    // 1400 paragraphs make the text long enough for more than two chunks, which is checked at the
    // end.
    for (int i = 0; i < 1400; ++i) {
        cd::Paragraph p;
        p.runs.push_back(run(cd::Run::Kind::Text, "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 \xE4\xB8\xAD " +
                                                      std::to_string(i) + std::string(60, 'x')));
        p.runs.push_back(run(cd::Run::Kind::LineBreak, ""));
        p.runs.push_back(run(cd::Run::Kind::Link, "site" + std::to_string(i), "https://example.com/"));
        p.runs.push_back(run(cd::Run::Kind::Attachment, "file" + std::to_string(i) + ".pdf"));
        text.blocks.push_back({p});
    }
    LNRichText rt = body(text);
    LNString whole;
    ASSERT_EQ(LNNOERROR, rt.GetText(&whole));
    LNRTCursor start, end;
    rt.GetCursor(&start);
    rt.GetEndCursor(&end);
    // The end position counts code points in the whole text and equals the exporter's
    // plainTextLength.
    EXPECT_EQ(base::utf8Length(nsftest::text(whole)), size_t(end.GetPosition()));
    EXPECT_EQ(notesexport::plainTextLength(rt.GetRichText()), size_t(end.GetPosition()));

    const std::string out = fx.dir + "/chunk.rtf";
    int chunks = 0;
    LNSTATUS status;
    do {
        // GetText moves start forward, so the chunk's starting cursor is copied before the call.
        LNRTCursor before = start;
        LNString chunk;
        // Returns LNWARN_TOO_MUCH_TEXT while text remains after the chunk, which keeps the loop
        // going.
        status = rt.GetText(&start, end, &chunk);
        SCOPED_TRACE("chunk at " + std::to_string(before.GetPosition()));
        for (const char* library : {"", "nxrtf2.dll"}) {
            // Exports exactly the chunk's range with both exporters, and the result must read as
            // the same text.
            ASSERT_EQ(LNNOERROR, rt.Export(out.c_str(), library, before, start, "RTF"));
            EXPECT_EQ(trimBreaks(nsftest::text(chunk)), trimBreaks(rtf::plainText(fileText(out))))
                << library;
        }
        ++chunks;
    } while (status == LNWARN_TOO_MUCH_TEXT);
    EXPECT_GT(chunks, 2);
}

TEST_F(LNExportTest, EndCursorIsTheExportersEnd) {
    struct Case {
        const char* name;
        nlohmann::json blocks;
    };
    // The cases include an empty body and tables nested inside tables, where a count off by one
    // would show.
    for (const Case& c : std::initializer_list<Case>{
             {"every element", cd::testing::everyElementJson()},
             {"nothing", nlohmann::json::array()},
             {"rules and empty paragraphs", nlohmann::json::parse(
                  R"([{"hr": true}, {"par": []}, {"hr": true}, {"par": [{"br": true}]}])")},
             {"tables in tables", nlohmann::json::parse(
                  R"([{"table": [[[{"table": [[[], [{"par": [{"text": "in"}]}]]]}], []]]},
                      {"table": [[[{"par": [{"text": "\u00fc\ud83d\ude00"}]}]]]}])")},
         }) {
        SCOPED_TRACE(c.name);
        LNRichText rt = body(cd::richTextFromJson(c.blocks));
        LNString whole;
        rt.GetText(&whole);
        LNRTCursor end;
        ASSERT_EQ(LNNOERROR, rt.GetEndCursor(&end));
        EXPECT_EQ(base::utf8Length(nsftest::text(whole)), size_t(end.GetPosition()));
        EXPECT_EQ(notesexport::plainTextLength(rt.GetRichText()), size_t(end.GetPosition()));
        // Closed before the next case rewrites body.nsf.
        doc.Close();
        db.Close();
    }
}
