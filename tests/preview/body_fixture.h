/*
 * Builds a new scratch mailbox for each test and opens a NotesReader on it. makeMailbox writes the
 * notes with NsfWriter and keeps their note ids in Mailbox. BodyTest::SetUp starts the session
 * from the config written next to the mailbox, opens the database and connects a ProgressRecorder
 * to item progress bar B. The tests then fetch notes through document and decodedBody. readFile
 * and writeFile move raw bytes with no newline translation.
 */
#pragma once
// A mailbox with one document per kind of "Body", and a NotesReader whose session is started
// on it with the database open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "notes/notes_reader.h"
#include "platform/notes/api/nsfwriter.h"
#include "platform/notes/cd/richtext.h"
#include "platform/notes/cd/richtext_json.h"
#include "tests/support/scratch.h"

namespace previewtest {

inline std::string scratchDir(const std::string& name) {
    // Each test name gets its own folder under the preview scratch area, so tests do not share
    // files.
    return testsupport::freshScratchDir("preview", name).string();
}

// Every element nsfgen can write, in one body.
inline cd::RichText styledBody() {
    // The runs use every style, alignment and more: a line break, a table, a rule, a link, an
    // attachment, and text with braces and a backslash, which RTF must escape.
    return cd::richTextFromJson(nlohmann::json::parse(R"json([
      {"par": [{"text": "Dear "}, {"text": "Ann", "bold": true}, {"text": ", see", "italic": true},
               {"text": " below", "underline": true}, {"text": " (old)", "strike": true}]},
      {"par": [{"text": "Red", "color": "#FF0000", "size": 14, "face": "Georgia"}], "align": "center"},
      {"par": [{"text": "line one"}, {"br": true}, {"text": "line two"}], "align": "right"},
      {"table": [[[{"par": [{"text": "A1"}]}], [{"par": [{"text": "B1"}]}]]]},
      {"hr": true},
      {"par": [{"link": "https://example.com/a?b=c", "text": "the site"}, {"text": " and "},
               {"attachment": "plan.pdf"}]},
      {"par": [{"text": "Gr\u00fc\u00dfe \u2014 \u4e2d\u6587 \ud83d\ude00 {braces} \\back"}]}
    ])json"));
}

// Paragraphs of multi-byte text, far over one read of LNRichText::GetText.
inline cd::RichText longBody(size_t paragraphs) {
    // Each paragraph has one run holding multi-byte text, its index and 70 'x'. Every third run is
    // bold, so paragraphs next to each other differ in style.
    cd::RichText text;
    for (size_t i = 0; i < paragraphs; ++i) {
        cd::Run r;
        // The literal is split in two so that the hex escape does not also take the 'e' that
        // follows as a hex digit.
        r.text = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 " + std::to_string(i) + " " +
                 std::string(70, 'x');
        r.style.bold = i % 3 == 0;
        cd::Paragraph p;
        p.runs.push_back(r);
        text.blocks.push_back({p});
    }
    return text;
}

inline void addRich(std::vector<nsf::ItemRecord>& items, const cd::RichText& text) {
    cd::EncodedRichText enc = cd::encode(text);
    // Each encoded segment becomes its own Body item, in order. The font table goes into a
    // separate $Fonts item only when the encoding produced one.
    for (auto& s : enc.segments) items.push_back({"Body", nsf::TYPE_COMPOSITE, 0, s});
    if (!enc.fontTable.empty()) items.push_back({"$Fonts", nsf::TYPE_COMPOSITE, 0, enc.fontTable});
}

struct Mailbox {
    std::string dir, config, path;
    // Filled in by makeMailbox; each stays 0 until then.
    nsf::NOTEID styled = 0, longRich = 0, textList = 0, singleText = 0, noBody = 0, numberBody = 0,
                emptyRich = 0;
};

inline Mailbox makeMailbox(const std::string& name) {
    using namespace nsf;
    Mailbox m;
    m.dir = scratchDir(name);
    m.path = m.dir + "/mail.nsf";
    {
        // The writer lives in its own block, so it is destroyed before the config is written and
        // before any reader opens the file.
        NsfWriter w(m.path);
        w.setTitle("Bodies");
        std::vector<ItemRecord> styled{textItem("Subject", "styled")};
        addRich(styled, styledBody());
        m.styled = w.addNote(styled);
        std::vector<ItemRecord> longRich{textItem("Subject", "long")};
        addRich(longRich, longBody(2000));
        m.longRich = w.addNote(longRich);
        m.textList = w.addNote({textItem("Subject", "list"),
                                textListItem("Body", {"First line", "second \xE2\x82\xAC"}, 0)});
        m.singleText = w.addNote({textItem("Subject", "plain"),
                                  textItem("Body", "Plain mail\r\nwith two lines", 0)});
        m.noBody = w.addNote({textItem("Subject", "no body")});
        // A Body item that holds a number; the tests expect it to give empty text.
        m.numberBody = w.addNote({textItem("Subject", "number"), numberItem("Body", 42, 0)});
        std::vector<ItemRecord> empty{textItem("Subject", "empty")};
        // An empty RichText still goes through addRich, so the note gets a rich-text Body with no
        // content.
        addRich(empty, cd::RichText{});
        m.emptyRich = w.addNote(empty);
        w.finish();
    }
    m.config = m.dir + "/notes.json";
    std::ofstream(m.config) << R"({"dataDirectory": "."})";
    return m;
}

// Records the positions that the body export gives item progress bar B.
struct ProgressRecorder : notes::ItemProgress {
    void setPosition(int percent) override {
        // Each position is recorded first and then passed to onPosition if one is set. This lets a
        // test act during the export, for example to ask for a stop.
        positions.push_back(percent);
        if (onPosition) onPosition(percent);
    }
    void setText(const std::string& text) override { texts.push_back(text); }
    std::vector<int> positions;
    std::vector<std::string> texts;
    std::function<void(int)> onPosition;
};

class BodyTest : public ::testing::Test {
protected:
    void SetUp() override {
        mb = makeMailbox(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_EQ(1, reader.startSession(mb.config)) << reader.lastError;
        ASSERT_EQ(1, reader.openDatabase(mb.path, "")) << reader.lastError;
        // The export reports progress to this recorder. A test that sets itemProgressB to nullptr
        // runs the export with no bar.
        reader.itemProgressB = &progress;
    }
    void TearDown() override { reader.closeAll(); }

    // The document, open, as the save loop hands it over.
    LNDocument document(nsf::NOTEID id) {
        LNDocument doc;
        // API errors arrive as a thrown LNSTATUS. They are turned into a test failure, and the
        // document is still returned so that the test keeps running.
        try {
            reader.database.GetDocument(id, &doc);
            doc.Open();
        } catch (LNSTATUS status) {
            ADD_FAILURE() << "document " << id << ": " << LNGetErrorMessage(status);
        }
        return doc;
    }
    // The rich text of "Body" as the client decodes it.
    cd::RichText decodedBody(nsf::NOTEID id) {
        LNRichText rt;
        // Goes through document, so the note is fetched and opened again on each call.
        document(id).GetItem("Body", &rt);
        return rt.GetRichText();
    }

    Mailbox mb;
    notes::NotesReader reader;
    ProgressRecorder progress;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Binary mode keeps CR LF as written; a missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    // Truncates the file, so a shorter write leaves none of the old content behind.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace previewtest
