/*
 * Tests exportBody, which fills a BodyTriple with a document's plain text and, depending on
 * reader.bodyFormat and the preview mode, its RTF. Each BodyTest case uses the fixture's mailbox
 * and reader, sets bodyFormat and exports one document. The result is compared with
 * notesexport::exportRtf run on the same decoded body, so no expected RTF is written by hand. The
 * cases cover every body type, exporter fall-back, documents that cannot be refreshed, a symlink
 * under the fixed export name, progress and Stop during the file read, and readTextFile on its
 * own. BodyExportSample repeats key checks on the bundled demo mailbox and skips when that mailbox
 * has not been built.
 */
#include "preview/body_export.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "body_fixture.h"
#include "platform/base/tempdir.h"
#include "platform/base/text.h"
#include "platform/notes/api/lnexport.h"
#include "platform/notes/export/rtf_export.h"
#include "platform/rtf/plain_text.h"

using namespace previewtest;
using preview::BodyTriple;
using preview::bodyExportPath;
using preview::exportBody;
using preview::readTextFile;
namespace fs = std::filesystem;

namespace {

// Used as the length passed to exportRtf, so the body is exported in full from position 0.
constexpr size_t kAll = size_t(-1);

// Which RTF a case expects: none, the Default quality export or the Best one.
enum class Rtf { None, Default, Best };

// Gives the reference RTF for a case. None gives the empty string, which is what rtfText holds
// when no RTF was produced.
std::string expectedRtf(const cd::RichText& text, Rtf rtf) {
    if (rtf == Rtf::None) return "";
    return notesexport::exportRtf(text, 0, kAll,
                                  rtf == Rtf::Best ? notesexport::Quality::Best
                                                   : notesexport::Quality::Default);
}

}  // namespace

TEST(BodyExportFile, LivesInThePrivateTemporaryFolder) {
    // The export file has a fixed name in the private temporary folder, and only the folder's
    // owner has any permissions on it.
    EXPECT_EQ(base::privateTempDir() + "/ch111.rtf", bodyExportPath());
    // Masking with perms::all keeps only the permission bits for the comparison.
    EXPECT_EQ(fs::perms::owner_all,
              fs::status(base::privateTempDir()).permissions() & fs::perms::all);
}

// Every body type by body format, on the save path and in preview mode.
TEST_F(BodyTest, BodyTripleByTypeFormatAndMode) {
    // Worked out once, because every rich-text case expects this same plain text.
    const std::string styledPlain = cd::plainText(decodedBody(mb.styled));
    struct Case {
        const char* name;
        nsf::NOTEID id;
        // The bodyFormat under test. In the cases, 1 gives no RTF, 2 gives the Default export and
        // 3 the Best one, and only rich bodies produce RTF.
        int format;
        int previewMode;
        // Expected body.rtfAvailable. It is 1 for rich text with format 2 or 3. In preview mode it
        // is 1 even with format 1, because the RTF is then written to the file. It is 0 for every
        // body that is not rich text.
        int rtfAvailable;
        std::string plainText;
        Rtf rtfText;  // what rtfText holds
        Rtf file;     // preview mode: what "ch111.rtf" holds afterwards (None: no file)
    };
    // In preview mode rtfText stays empty and the RTF goes to the file instead; format 1 still
    // writes the Default quality there. A text list gives its entries joined by ';'. A missing
    // Body or a number Body gives empty text.
    for (const Case& c : std::vector<Case>{
             {"rich, text only", mb.styled, 1, 0, 0, styledPlain, Rtf::None, Rtf::None},
             {"rich, default RTF", mb.styled, 2, 0, 1, styledPlain, Rtf::Default, Rtf::None},
             {"rich, best RTF", mb.styled, 3, 0, 1, styledPlain, Rtf::Best, Rtf::None},
             {"rich, text only, preview", mb.styled, 1, 1, 1, styledPlain, Rtf::None, Rtf::Default},
             {"rich, best RTF, preview", mb.styled, 3, 1, 1, styledPlain, Rtf::None, Rtf::Best},
             {"text list", mb.textList, 3, 0, 0, "First line;second \xE2\x82\xAC", Rtf::None,
              Rtf::None},
             {"text list, preview", mb.textList, 2, 1, 0, "First line;second \xE2\x82\xAC",
              Rtf::None, Rtf::None},
             {"one text item", mb.singleText, 3, 0, 0, "Plain mail\r\nwith two lines", Rtf::None,
              Rtf::None},
             {"no body", mb.noBody, 3, 0, 0, "", Rtf::None, Rtf::None},
             {"no body, preview", mb.noBody, 3, 1, 0, "", Rtf::None, Rtf::None},
             {"number body", mb.numberBody, 3, 0, 0, "", Rtf::None, Rtf::None},
             {"empty rich text", mb.emptyRich, 2, 0, 1, "", Rtf::Default, Rtf::None},
         }) {
        SCOPED_TRACE(c.name);
        // A stale file of an earlier export must not survive as this one's.
        writeFile(bodyExportPath(), "{\\rtf1 stale}");
        reader.bodyFormat = c.format;
        // The body is decoded only where some RTF is expected. The other cases pass an empty
        // RichText, which expectedRtf never reads because their Rtf is None.
        const cd::RichText decoded = c.rtfText != Rtf::None || c.file != Rtf::None
                                         ? decodedBody(c.id)
                                         : cd::RichText{};
        BodyTriple body;
        // exportBody returns 1 in every case here, including the one with no Body at all.
        EXPECT_EQ(1, exportBody(reader, document(c.id), body, c.previewMode));
        EXPECT_EQ(c.rtfAvailable, body.rtfAvailable);
        EXPECT_EQ(c.plainText, body.plainText);
        EXPECT_EQ(expectedRtf(decoded, c.rtfText), body.rtfText);
        if (c.previewMode == 0) {
            // The save road takes the RTF in memory and leaves the file alone.
            EXPECT_EQ("{\\rtf1 stale}", readFile(bodyExportPath()));
            continue;
        }
        // In preview mode the stale file written above must be gone unless this export wrote a new
        // one. So a text list or a missing body leaves no file behind.
        EXPECT_EQ(c.file != Rtf::None, fs::exists(bodyExportPath()));
        if (c.file != Rtf::None) { EXPECT_EQ(expectedRtf(decoded, c.file), readFile(bodyExportPath())); }
    }
}

TEST_F(BodyTest, ExportedRtfReadsBackAsThePlainText) {
    // Both RTF qualities, run through the RTF plain-text reader, must give back exactly the plain
    // text of the same export.
    for (int format : {2, 3}) {
        SCOPED_TRACE(format);
        reader.bodyFormat = format;
        BodyTriple body;
        ASSERT_EQ(1, exportBody(reader, document(mb.longRich), body, 0));
        ASSERT_EQ(1, body.rtfAvailable);
        EXPECT_EQ(body.plainText, rtf::plainText(body.rtfText));
    }
}

// The plain text of a body of several reads arrives whole, in order, with no character cut.
TEST_F(BodyTest, LongRichBodyIsReadInChunks) {
    // 2000 paragraphs of multi-byte text. The assertion makes sure the body needs at least three
    // reads of CHUNK_CHARACTERS, so the joins between chunks are tested.
    const std::string expected = cd::plainText(longBody(2000));
    ASSERT_GT(base::utf8Length(expected), 2 * LNRichText::CHUNK_CHARACTERS);
    reader.bodyFormat = 1;
    BodyTriple body;
    ASSERT_EQ(1, exportBody(reader, document(mb.longRich), body, 0));
    // The size check catches bytes dropped or doubled at a chunk join. The full comparison uses
    // EXPECT_TRUE so that a failure does not print two very large strings.
    EXPECT_EQ(expected.size(), body.plainText.size());
    EXPECT_TRUE(expected == body.plainText);
    EXPECT_EQ(0, body.rtfAvailable);
    EXPECT_TRUE(progress.positions.empty()) << "no file was read";
}

// The fall-back from "nxrtf2.dll" to the default exporter, and an export that fails altogether.
TEST_F(BodyTest, BestExporterFallsBackOnceToTheDefault) {
    const cd::RichText decoded = decodedBody(mb.styled);
    const std::string styledPlain = cd::plainText(decoded);
    int defaultCalls = 0;
    // An exporter that always fails. The failing cases register it under the best exporter's name.
    auto failing = [](const cd::RichText&, size_t, size_t, const std::string&) -> LNSTATUS {
        return LNERR_EXPORT_FAILED;
    };
    struct Case {
        const char* name;
        bool bestRegistered, bestFails, defaultFails;
        int format, previewMode;
        Rtf rtf;
        // How many times the failing default exporter should be called: once whenever it is used
        // at all, so there is at most one retry.
        int defaultCalls;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"library missing", false, false, false, 3, 0, Rtf::Default, 0},
             {"library failing", true, true, false, 3, 0, Rtf::Default, 0},
             {"library missing, preview", false, false, false, 3, 1, Rtf::Default, 0},
             {"both failing", true, true, true, 3, 0, Rtf::None, 1},
             {"default failing, format 2", true, false, true, 2, 0, Rtf::None, 1},
         }) {
        SCOPED_TRACE(c.name);
        // Each case starts from the built-in exporters. Both names are dropped and registered
        // again, so a replacement left by an earlier case does not carry over.
        nsf::unregisterRichTextExporter("nxrtf2.dll");
        nsf::unregisterRichTextExporter("");
        nsf::registerBuiltinRichTextExporters();
        if (!c.bestRegistered) nsf::unregisterRichTextExporter("nxrtf2.dll");
        if (c.bestFails) nsf::registerRichTextExporter("nxrtf2.dll", failing);
        defaultCalls = 0;
        if (c.defaultFails) {
            // This lambda holds defaultCalls by reference. The cleanup after the loop replaces it
            // so that it is not used after the test ends.
            nsf::registerRichTextExporter("", [&](const cd::RichText&, size_t, size_t,
                                                  const std::string&) -> LNSTATUS {
                ++defaultCalls;
                return LNERR_EXPORT_WRITE_FAILED;
            });
        }
        reader.bodyFormat = c.format;
        BodyTriple body;
        EXPECT_EQ(1, exportBody(reader, document(mb.styled), body, c.previewMode));
        EXPECT_EQ(styledPlain, body.plainText) << "an export failure keeps the plain text";
        // rtfAvailable is 1 exactly when one of the exporters succeeded.
        EXPECT_EQ(c.rtf != Rtf::None, body.rtfAvailable == 1);
        if (c.previewMode == 0) { EXPECT_EQ(expectedRtf(decoded, c.rtf), body.rtfText); }
        if (c.rtf != Rtf::None && c.previewMode == 1) {
            EXPECT_EQ(expectedRtf(decoded, c.rtf), readFile(bodyExportPath()));
        }
        EXPECT_EQ(c.defaultCalls, defaultCalls);
    }
    // Puts back the built-in exporters so that later tests do not get the failing ones.
    nsf::unregisterRichTextExporter("nxrtf2.dll");
    nsf::unregisterRichTextExporter("");
    nsf::registerBuiltinRichTextExporters();
}

// A closed document and a default-constructed one must both make exportBody return 0, leave the
// triple empty and set an error message.
TEST_F(BodyTest, DocumentThatCannotBeRefreshedGivesNothing) {
    reader.bodyFormat = 3;
    LNDocument closed = document(mb.styled);
    closed.Close();
    for (LNDocument doc : {closed, LNDocument()}) {
        BodyTriple body;
        // Cleared first, so the check below shows that this call set the error.
        reader.lastError.clear();
        EXPECT_EQ(0, exportBody(reader, doc, body, 0));
        EXPECT_EQ(0, body.rtfAvailable);
        EXPECT_EQ("", body.plainText);
        EXPECT_EQ("", body.rtfText);
        EXPECT_FALSE(reader.lastError.empty());
    }
}

// A link planted under the fixed name goes before the preview's export writes; its target stays
// as it was. The save road writes no file at all.
TEST_F(BodyTest, FileUnderTheFixedNameIsReplacedNotFollowed) {
    // The symlink will point at this file, whose contents must stay unchanged.
    const std::string victim = mb.dir + "/victim.txt";
    writeFile(victim, "keep me");
    reader.bodyFormat = 2;
    for (int previewMode : {0, 1}) {
        SCOPED_TRACE(previewMode);
        // Deleted first, because create_symlink fails if the path already exists.
        fs::remove(bodyExportPath());
        fs::create_symlink(victim, bodyExportPath());
        BodyTriple body;
        ASSERT_EQ(1, exportBody(reader, document(mb.styled), body, previewMode));
        EXPECT_EQ(1, body.rtfAvailable);
        EXPECT_EQ("keep me", readFile(victim));
        // Only in preview mode is the link replaced by a regular file. On the save road the link
        // is still there, untouched.
        EXPECT_EQ(previewMode == 0, fs::is_symlink(bodyExportPath()));
    }
}

// Progress on bar B follows the lines of the exported RTF; a stop during the read does not cut
// the body: the item in flight is saved whole.
TEST_F(BodyTest, StopDuringTheFileReadKeepsTheWholeBody) {
    // A first, undisturbed export gives the reference body. It also fills the progress positions,
    // one per line of the exported RTF.
    reader.bodyFormat = 3;
    BodyTriple whole;
    ASSERT_EQ(1, exportBody(reader, document(mb.longRich), whole, 0));
    const std::string file = whole.rtfText;
    ASSERT_EQ(expectedRtf(decodedBody(mb.longRich), Rtf::Best), file);
    const size_t lines = size_t(std::count(file.begin(), file.end(), '\n'));
    ASSERT_GT(lines, 1000u);
    ASSERT_FALSE(progress.positions.empty());
    // Line i of n lines reports 100*i/(n+10) percent. For example, with 1000 lines the first line
    // gives 100/1010 = 0 and the last gives 100000/1010 = 99.
    EXPECT_EQ(int(100 * 1 / (lines + 10)), progress.positions.front());
    EXPECT_EQ(int(100 * lines / (lines + 10)), progress.positions.back());
    EXPECT_TRUE(std::is_sorted(progress.positions.begin(), progress.positions.end()));

    for (int stopAt : {0, 50}) {  // the bar position at which the user presses Stop
        SCOPED_TRACE(stopAt);
        progress.onPosition = [&](int percent) {
            // The stop flag is set from inside the progress callback, so it lands during the read.
            // With stopAt 0 it is set at the very first position.
            if (percent >= stopAt) reader.stopRequested = 1;
        };
        reader.stopRequested = 0;
        BodyTriple body;
        ASSERT_EQ(1, exportBody(reader, document(mb.longRich), body, 0));
        EXPECT_EQ(1, body.rtfAvailable);
        // Even with the stop, the body is identical to the undisturbed one.
        EXPECT_EQ(whole.plainText, body.plainText);
        EXPECT_EQ(whole.rtfText, body.rtfText);
    }
    // Reset so the stop flag does not stay set on the reader after this test.
    reader.stopRequested = 0;
}

TEST_F(BodyTest, ReadTextFileKeepsTheTextAsWritten) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
        std::vector<int> positions;
    };
    for (const Case& c : std::vector<Case>{
             {"control word at a line's end", "{\\rtf1 A\\par\nNext}\n", "{\\rtf1 A\\par\nNext}\n",
              {8, 16}},
             {"CR LF lines, last one open", "one\r\ntwo\r\nthree", "one\r\ntwo\r\nthree",
              {7, 15, 23}},
             {"one line", "{\\rtf1 x}", "{\\rtf1 x}", {9}},
             {"empty", "", "", {}},
             {"8-bit byte", "caf\xE9\n", "caf\xC3\xA9\n", {9}},
         }) {
        SCOPED_TRACE(c.name);
        const std::string path = mb.dir + "/file.rtf";
        writeFile(path, c.bytes);
        progress.positions.clear();
        EXPECT_EQ(c.text, readTextFile(reader, path));
        // positions lists what bar B receives while the file is read. The empty file gives none.
        EXPECT_EQ(c.positions, progress.positions);
    }
    // A missing path and a directory both give an empty string.
    EXPECT_EQ("", readTextFile(reader, mb.dir + "/missing.rtf"));
    EXPECT_EQ("", readTextFile(reader, mb.dir));
    // With no progress bar set, the read must still work.
    reader.itemProgressB = nullptr;
    writeFile(mb.dir + "/ab", "a\nb");
    EXPECT_EQ("a\nb", readTextFile(reader, mb.dir + "/ab")) << "without a progress bar";
}

// The bundled demo mailbox, open, with the rows of its ($All) view.
class BodyExportSample : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string demo = std::string(OSTRIM_BINARY_DIR) + "/samples/demo.nsf";
        // Skips instead of failing when the demo database has not been built.
        if (!fs::exists(demo)) GTEST_SKIP() << "build the samples target first";
        const std::string dir =
            scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        const std::string config = dir + "/notes.json";
        std::ofstream(config) << R"({"dataDirectory": "."})";
        ASSERT_EQ(1, reader.startSession(config));
        ASSERT_EQ(1, reader.openDatabase(demo, ""));
        // rows gets every row of the ($All) view. The tests search these rows by note id or by
        // subject.
        ASSERT_EQ(1, reader.listFolderItems("($All)\\", rows));
    }
    void TearDown() override { reader.closeAll(); }

    notes::NotesReader reader;
    std::vector<notes::PreviewRow> rows;
};

// Its long mail body (over 61440 bytes of CD records) exports whole.
TEST_F(BodyExportSample, DemoLongBody) {
    int checked = 0;
    for (const notes::PreviewRow& row : rows) {
        LNDocument doc;
        reader.database.GetDocument(row.noteId, &doc);
        doc.Open();
        LNITEMTYPE type = 0;
        if (!doc.HasItem("Body")) continue;
        doc.GetItemType("Body", &type);
        if (type != LNITEMTYPE_RICHTEXT) continue;
        LNRichText rt;
        doc.GetItem("Body", &rt);
        // Rows whose Body is missing, is not rich text or is not over 61440 bytes are skipped. The
        // count check below expects exactly one document to get through.
        if (rt.GetValueSize() <= 61440) continue;
        LNString whole;
        rt.GetText(&whole);
        // Makes sure the body needs more than one GetText chunk.
        ASSERT_GT(base::utf8Length(notes::toWide(whole)), LNRichText::CHUNK_CHARACTERS);
        for (int format : {1, 2, 3}) {
            SCOPED_TRACE(format);
            reader.bodyFormat = format;
            BodyTriple body;
            ASSERT_EQ(1, exportBody(reader, doc, body, 0));
            EXPECT_EQ(notes::toWide(whole), body.plainText);
            // Format 1 never gives RTF. Formats 2 and 3 do, and their RTF must read back as the
            // plain text.
            EXPECT_EQ(format > 1 ? 1 : 0, body.rtfAvailable);
            if (format > 1) { EXPECT_EQ(body.plainText, rtf::plainText(body.rtfText)); }
        }
        ++checked;
    }
    EXPECT_EQ(1, checked) << "the demo mailbox has one long rich body";
}

// Its mails kept as MIME: the plain part, else the text of the HTML part, in
// UTF-8 whatever the part's charset and transfer encoding; never RTF, whatever the format.
TEST_F(BodyExportSample, DemoMimeBodies) {
    struct Case {
        const char* subject;
        const char* plain;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"Gr\u00fc\u00dfe aus Mailand",
              "Hallo Ann,\r\n\r\nviele Gr\u00fc\u00dfe aus Mailand.\r\nCarla\r\n"},
             {"Our new logo", "Hello Ann,\r\n\r\nhere is our new logo."},
             {"Price list as PDF",
              "Dear Ann,\r\n\r\nthe price list is attached. Caf\xC3\xA9 prices are on page 2."},
             {"\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82",
              "Caf\xC3\xA9 cr\xC3\xA8me, \xC3\xA0 bient\xC3\xB4t."},
         }) {
        SCOPED_TRACE(c.subject);
        const notes::PreviewRow* row = nullptr;
        // Every row is checked with no early exit, so if two rows had the same subject, the last
        // one would be used.
        for (const notes::PreviewRow& r : rows)
            if (r.columns[1] == c.subject) row = &r;
        ASSERT_NE(nullptr, row);
        LNDocument doc;
        reader.database.GetDocument(row->noteId, &doc);
        doc.Open();
        // Formats 1 and 3 must give the same UTF-8 text and no RTF, because the body is MIME.
        for (int format : {1, 3}) {
            reader.bodyFormat = format;
            BodyTriple body;
            ASSERT_EQ(1, exportBody(reader, doc, body, 0));
            EXPECT_EQ(c.plain, body.plainText);
            EXPECT_EQ(0, body.rtfAvailable);
        }
    }
}
