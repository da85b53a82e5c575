// The preview composition: the documents of every item kind, read back by our RTF reader and by
// unrtf (a reader we did not write), with field values that RTF gives a meaning of its own.
#include "preview/preview_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "body_fixture.h"
#include "notes/fields.h"
#include "platform/base/tempdir.h"
#include "platform/base/text.h"
#include "platform/rtf/plain_text.h"
#include "preview/body_export.h"
#include "tests/support/shell.h"

using namespace previewtest;
namespace fs = std::filesystem;

namespace {

// Values that broke the document or were garbled when they went in as they were.
const std::vector<std::string> kHostile = {
    "{\\rtf1 \\par}",
    "\\",
    "back\\slash } and { braces",
    "Gr\xC3\xBC\xC3\x9F"
    "e \xE2\x80\x94 \xE4\xB8\xAD\xE6\x96\x87",
};

// unrtf's HTML as text: tags left out, <br> as "\n", entities decoded.
std::string unrtfText(const std::string& rtf) {
    // Writes the RTF to a private temp file and runs unrtf on it with its error output discarded;
    // the path goes in single quotes for the shell. A non-zero exit fails the calling test, but
    // the output is still parsed.
    const std::string path = base::privateTempPath("unrtf-preview.rtf");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << rtf;
    auto [html, status] = testsupport::run("unrtf --html '" + path + "' 2>/dev/null");
    EXPECT_EQ(0, status);
    // Everything up to and including <body>, six characters, is dropped, so the head's title and
    // styles do not count as text.
    const size_t body = html.find("<body>");
    if (body != std::string::npos) html = html.substr(body + 6);
    // A <br> and the newline after it become one newline before the remaining tags are stripped.
    html = std::regex_replace(html, std::regex("<br>\n?"), "\n");
    html = std::regex_replace(html, std::regex("<[^>]*>"), "");
    // Named entities and their UTF-8 text; any other name is kept as written.
    static const std::map<std::string, std::string> named = {{"uuml", "\xC3\xBC"},
                                                             {"szlig", "\xC3\x9F"},
                                                             {"mdash", "\xE2\x80\x94"},
                                                             {"amp", "&"},
                                                             {"lt", "<"},
                                                             {"gt", ">"},
                                                             {"quot", "\""},
                                                             {"nbsp", " "},
                                                             {"middot", "\xC2\xB7"},
                                                             {"bull", "\xE2\x80\xA2"}};
    std::string out;
    char32_t high = 0;
    // An & counts as an entity only with a ; at most ten characters on, so a lone & in the text
    // stays as it is.
    for (size_t i = 0; i < html.size(); ++i) {
        const size_t semi = html[i] == '&' ? html.find(';', i) : std::string::npos;
        if (semi == std::string::npos || semi - i > 10) {
            out += html[i];
            continue;
        }
        const std::string name = html.substr(i + 1, semi - i - 1);
        i = semi;
        // Numeric entities are decimal UTF-16 units. A high half is held and joined with the next
        // low half: 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (name.starts_with('#')) {
            char32_t c = char32_t(std::stoul(name.substr(1)));
            if (c >= 0xD800 && c < 0xDC00) {
                high = c;
                continue;
            }
            if (c >= 0xDC00 && c < 0xE000 && high)
                c = 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00);
            // Each decoded numeric entity clears the held half, so a high half joins only with the
            // entity right after it.
            high = 0;
            base::appendUtf8(out, c);
        } else if (auto it = named.find(name); it != named.end()) {
            out += it->second;
        } else {
            out += "&" + name + ";";
        }
    }
    return out;
}

// A text item built with the two-argument nsf::textItem; the body below passes a third argument
// instead.
nsf::ItemRecord text(const char* name, const std::string& value) {
    return nsf::textItem(name, value);
}

}  // namespace

// Uses the BodyTest fixture's reader and its sample mailbox mb.
class PreviewTest : public BodyTest {};

// Every kind, each field holding a hostile value: both readers give back every value exactly,
// the body stands inside the document, and a line break of the body stays a break.
TEST_F(PreviewTest, HostileFieldValuesReadBackExactly) {
    // The body holds braces, a backslash and a CRLF, all of which mean something in RTF and must
    // still come back as written.
    const std::string body = "First {body} line\r\nsecond \\ line \xE2\x82\xAC";
    struct Case {
        const char* name;
        std::vector<nsf::ItemRecord> kindItems;
        int kindCode;
        const char* heading;
        std::vector<std::string> shown;
    };
    const std::string& h0 = kHostile[0];
    const std::string& h1 = kHostile[1];
    const std::string& h2 = kHostile[2];
    const std::string& h3 = kHostile[3];
    // Each kind adds the items that select its layout, and shown lists the values expected in that
    // kind's document: the to-do has no field holding h2, and the journal's document leaves out
    // the SendTo value h3.
    std::vector<Case> cases = {
        {"calendar",
         {text("Location", h2)},
         preview::kPreviewCalendar,
         "Calender Details ",
         {h0, h1, h2, h3}},
        {"to-do",
         {text("DueDate", "")},
         preview::kPreviewTask,
         "To Do Item Details ",
         {h0, h1, h3}},
        {"journal",
         {text("DiaryDate", ""), text("Categories", h2)},
         preview::kPreviewJournal,
         "Journal Details ",
         {h0, h1, h2}},
        {"contact",
         {text("MiddleInitial", "Q"), text("JobTitle", h0), text("CompanyName", h2),
          text("FullName", h3)},
         preview::kPreviewContact,
         "Contact Item",
         {h0, h1, h2, h3}},
    };
    std::vector<nsf::NOTEID> ids;
    {
        // Writes one note per case, in case order, so ids[i] belongs to cases[i]; the writer is
        // scoped so that the file is finished before it is opened.
        nsf::NsfWriter w(mb.dir + "/kinds.nsf");
        for (const Case& c : cases) {
            std::vector<nsf::ItemRecord> items = c.kindItems;
            // Every kind also gets the same subject, sender, recipients and body.
            items.push_back(text("Subject", h0));
            items.push_back(text("From", h1));
            items.push_back(text("SendTo", h3));
            items.push_back(nsf::textItem("Body", body, 0));
            ids.push_back(w.addNote(items));
        }
        w.finish();
    }
    ASSERT_EQ(1, reader.openDatabase(mb.dir + "/kinds.nsf", "")) << reader.lastError;
    // Without unrtf installed, only the checks of our own reader run.
    const bool haveUnrtf = testsupport::have("unrtf");
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const preview::Preview p = preview::composePreview(reader, ids[i]);
        EXPECT_EQ(c.kindCode, p.kindCode);
        ASSERT_TRUE(p.document.starts_with("{\\rtf1")) << p.document;
        // rtf::plainText is our reader; through it the body must come back with its CRLF kept.
        const std::string ours = rtf::plainText(p.document);
        EXPECT_NE(std::string::npos, ours.find(c.heading)) << ours;
        for (const std::string& value : c.shown)
            EXPECT_NE(std::string::npos, ours.find(value)) << value << "\n" << ours;
        EXPECT_NE(std::string::npos, ours.find("First {body} line\r\nsecond \\ line \xE2\x82\xAC"))
            << ours;
        // Nothing follows the document: the body stands inside it.
        std::string rest = p.document.substr(p.document.rfind('}') + 1);
        EXPECT_EQ("", rest);
        if (!haveUnrtf) continue;
        const std::string theirs = unrtfText(p.document);
        for (const std::string& value : c.shown)
            EXPECT_NE(std::string::npos, theirs.find(value)) << value << "\n" << theirs;
        // In unrtf's output the line break is a single newline, and the check stops before the
        // body's last non-ASCII character.
        EXPECT_NE(std::string::npos, theirs.find("First {body} line\nsecond \\ line")) << theirs;
    }
}

// buildDocument fills a kind's layout straight from a record, with no database. Below, buildRow
// shows how one row escapes its value: each CRLF becomes \line, { becomes \{, and the row ends
// with two CRLFs.
TEST(PreviewDocument, RowsCaptionsAndColours) {
    const std::string task = preview::buildDocument(
        notes::kTask, notes::TaskRecord{"Call", "Ann", "Bob", "01/02/2026", "", ""});
    // A row is its caption, then colour 2 and non-bold for the value, then bold and \fs18 restored
    // before \par.
    EXPECT_NE(std::string::npos, task.find("Due Date  : \\cf2\\b0 ..\\b\\fs18\\par")) << task;
    const std::string calendar = preview::buildDocument(notes::kCalendar, notes::CalendarRecord{});
    // Each kind has its own colour table: the calendar's first colour is 145,225,84 and the
    // contact's is 0,0,255.
    EXPECT_NE(std::string::npos, calendar.find("{\\colortbl ;\\red145\\green225\\blue84;"));
    EXPECT_NE(std::string::npos, calendar.find("\\fs22 Calender Details \\par"));
    const std::string contact = preview::buildDocument(notes::kContact, notes::ContactRecord{});
    EXPECT_NE(std::string::npos, contact.find("{\\colortbl ;\\red0\\green0\\blue255;"));
    // Counts every occurrence by restarting the search one past the last hit; the contact layout
    // must hold this caption twice.
    size_t miscPhone1 = 0;
    for (size_t at = contact.find("Misc Phone1 : "); at != std::string::npos;
         at = contact.find("Misc Phone1 : ", at + 1))
        ++miscPhone1;
    EXPECT_EQ(2u, miscPhone1);
    // buildDocument gives an empty string for kMail, even when it is handed a task record.
    EXPECT_EQ("", preview::buildDocument(notes::kMail, notes::TaskRecord{}));
    // An attachment summary's line breaks stay breaks of the cell.
    EXPECT_EQ(
        "\\cf1\\fs18{\\pntext\\f2\\'B7\\tab}Attachment  : \\cf2\\b0 a.txt Size :3 \\line "
        "b\\{.txt Size :4 \\line \\b\\fs18\\par\r\n\r\n",
        preview::buildRow("Attachment  :", "a.txt Size :3 \r\nb{.txt Size :4 \r\n"));
}

// Message numbers 0 to 6 each build a one-message document; 1 and 2 use red, the others blue, and
// every message ends with the same reset tail.
TEST(PreviewDocument, Messages) {
    for (int n = 0; n <= 6; ++n) {
        SCOPED_TRACE(n);
        const std::string doc = preview::buildMessage(n);
        const bool red = n == 1 || n == 2;
        EXPECT_NE(std::string::npos,
                  doc.find(red ? "\\red255\\green0\\blue0" : "\\red0\\green0\\blue255"));
        // The message text must come right after \fs28, the 14-point size.
        EXPECT_NE(std::string::npos,
                  doc.find(std::string("\\fs28") + std::string(preview::messageText(n))));
        EXPECT_TRUE(doc.ends_with("\\cf0\\b0\\fs20\\par\\pardpar}"));
    }
    // Numbers outside 0 to 6 give an empty document.
    EXPECT_EQ("", preview::buildMessage(7));
    EXPECT_EQ("", preview::buildMessage(-1));
}

// The record is filled by field index, and contactRowTexts gives three texts, which the cases show
// to be a name, a company and an address.
TEST(PreviewDocument, ContactRowTexts) {
    struct Case {
        const char* name;
        std::map<size_t, std::string> fields;
        std::array<std::string, 3> texts;
    };
    // The first case shows a CN=/O= name cut down to its common name, and the second shows that
    // only the first of two ;-separated addresses is kept.
    for (const Case& c : std::vector<Case>{
             {"full name",
              {{56, "CN=Ann Lee/O=Acme"}, {3, "Acme"}, {15, "ann@acme.example"}},
              {"Ann Lee", "Acme", "ann@acme.example"}},
             {"input name, second address",
              {{1, "Bob"}, {12, "bob@x.example;b2@x.example"}},
              {"Bob", "", "bob@x.example"}},
             {"mail address only", {{11, "carl@y.example"}}, {"", "", "carl@y.example"}},
         }) {
        SCOPED_TRACE(c.name);
        notes::ContactRecord contact;
        // Fields not in the map stay empty in the record.
        for (const auto& [i, v] : c.fields) contact[i] = v;
        EXPECT_EQ(c.texts, preview::contactRowTexts(contact));
    }
}

// Mail: the plain text as the string, the rich body exported to the body file; a large body
// only after the question, whose answer and "Don't show this message again" are kept.
TEST_F(PreviewTest, MailAndTheLargeBodyQuestion) {
    // The body export file; each preview either writes it or removes the one left behind by the
    // preview before.
    const std::string file = preview::bodyExportPath();
    // A styled mail body is exported to the file, while the document string still holds the body's
    // plain text.
    preview::Preview p = preview::composePreview(reader, mb.styled);
    EXPECT_EQ(preview::kPreviewMail, p.kindCode);
    EXPECT_TRUE(p.bodyFile);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_NE(std::string::npos, p.document.find("Dear Ann")) << p.document;

    // A text-list body is joined with ; into the string and writes no file.
    p = preview::composePreview(reader, mb.textList);
    EXPECT_FALSE(p.bodyFile);
    EXPECT_FALSE(fs::exists(file)) << "a file of the last preview must not win";
    EXPECT_EQ("First line;second \xE2\x82\xAC", p.document);

    int asked = 0;
    // The first answer declines and ticks don't-show-again: the reader's askLargeBody and
    // showLargeBody both become 0, so the next large body is neither asked about nor shown.
    preview::LargeBodyAnswer answer{false, true};
    auto ask = [&] {
        ++asked;
        return answer;
    };
    p = preview::composePreview(reader, mb.longRich, ask);
    EXPECT_EQ(1, asked);
    EXPECT_EQ("", p.document);
    EXPECT_EQ(preview::kPreviewMail, p.kindCode);
    EXPECT_EQ(0, reader.askLargeBody);
    EXPECT_EQ(0, reader.showLargeBody);
    p = preview::composePreview(reader, mb.longRich, ask);
    EXPECT_EQ(1, asked) << "not asked again";
    EXPECT_EQ("", p.document);

    // Turning askLargeBody back on makes the preview ask again; accepting this time leaves
    // askLargeBody at 1 and reads the body whole.
    reader.askLargeBody = 1;
    answer = {true, false};
    p = preview::composePreview(reader, mb.longRich, ask);
    EXPECT_EQ(2, asked);
    EXPECT_EQ(1, reader.askLargeBody);
    EXPECT_TRUE(p.bodyFile);
    EXPECT_NE(std::string::npos, p.document.find(" 1999 ")) << "read whole";

    // A pending stop gives no preview, and so does an unknown note id.
    reader.stopRequested = 1;
    p = preview::composePreview(reader, mb.styled);
    EXPECT_EQ(preview::kPreviewNone, p.kindCode);
    reader.stopRequested = 0;
    EXPECT_EQ(preview::kPreviewNone, preview::composePreview(reader, 999999).kindCode);
}

// A large non-mail body is read in chunks, whole.
TEST_F(PreviewTest, LargeJournalBodyIsReadWhole) {
    // addRich stores longBody(2000) as the rich body; the text must contain both " 0 " and " 1999
    // ", so neither the start nor the end of the body is lost.
    nsf::NOTEID id;
    {
        nsf::NsfWriter w(mb.dir + "/journal.nsf");
        std::vector<nsf::ItemRecord> items{text("Subject", "diary"), text("DiaryDate", "x")};
        addRich(items, longBody(2000));
        id = w.addNote(items);
        w.finish();
    }
    ASSERT_EQ(1, reader.openDatabase(mb.dir + "/journal.nsf", "")) << reader.lastError;
    const preview::Preview p = preview::composePreview(reader, id);
    EXPECT_EQ(preview::kPreviewJournal, p.kindCode);
    const std::string text = rtf::plainText(p.document);
    EXPECT_NE(std::string::npos, text.find(" 0 ")) << text.substr(0, 400);
    EXPECT_NE(std::string::npos, text.find(" 1999 "));
}
