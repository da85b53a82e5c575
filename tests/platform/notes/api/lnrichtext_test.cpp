/*
 * Tests LNRichText over a Body spread across several items: reading the whole plain text, reading
 * it in chunks between cursors, a body whose first segment has been cut short, and Export and
 * ExportToMemory through the exporter registry that the session fills. writeRich writes the
 * database and records the expected plain text, the total CD byte count and the number of
 * segments, and the tests compare the API's answers against these. utf8 translates LNStrings so
 * they can be compared with those UTF-8 expectations.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ln_fixture.h"
#include "platform/base/text.h"
#include "platform/notes/api/lnexport.h"

using namespace nsftest;

namespace {

// A body whose plain text is longer than one chunk, with multi-byte characters throughout so
// that a chunk boundary falls between the bytes of a character if chunks counted bytes.
cd::RichText longBody(size_t paragraphs) {
    cd::RichText text;
    for (size_t i = 0; i < paragraphs; ++i) {
        cd::Paragraph p;
        cd::Run r;
        r.text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC " + std::to_string(i) + " " +
                 std::string(80, 'x');
        // Every other paragraph is bold, so the body holds runs with different styles.
        r.style.bold = i % 2;
        p.runs.push_back(r);
        text.blocks.push_back({p});
    }
    return text;
}

struct RichFixture {
    std::string path;
    nsf::NOTEID id = 0, damagedId = 0;
    std::string plain;
    LNINT cdBytes = 0;
    size_t segments = 0;
};

RichFixture writeRich(const std::string& dir, const cd::RichText& text) {
    RichFixture f;
    f.path = dir + "/rich.nsf";
    // The plain text of the source model, used as the expected result of every read.
    f.plain = cd::plainText(text);
    cd::EncodedRichText enc = cd::encode(text);
    f.segments = enc.segments.size();
    nsf::NsfWriter w(f.path);
    std::vector<nsf::ItemRecord> items{nsf::textItem("Subject", "long")};
    for (auto& s : enc.segments) {
        // The sum of the segment sizes, later compared with GetValueSize.
        f.cdBytes += LNINT(s.size());
        items.push_back({"Body", nsf::TYPE_COMPOSITE, 0, s});
    }
    if (!enc.fontTable.empty()) items.push_back({"$Fonts", nsf::TYPE_COMPOSITE, 0, enc.fontTable});
    f.id = w.addNote(items);
    // The same body with its last segment cut short inside a record.
    std::vector<nsf::ItemRecord> cut = items;
    // items[0] is Subject, so cut[1] is the first Body item; it loses its last three bytes.
    cut[1].value.resize(cut[1].value.size() - 3);
    f.damagedId = w.addNote(cut);
    w.finish();
    return f;
}

std::string utf8(const LNString& s) {
    // Twice the byte length plus one leaves room for the terminator; returning c_str() stops at
    // the first zero byte.
    std::string buffer(size_t(s.GetByteLength()) * 2 + 1, '\0');
    EXPECT_EQ(LNNOERROR, LNStringTranslate(s, LNCHARSET_UTF8, LNINT(buffer.size()), buffer.data()));
    return buffer.c_str();
}

}  // namespace

TEST_F(LNTest, RichTextReadsWholeAndInChunksBetweenCursors) {
    RichFixture rf = writeRich(fx.dir, longBody(1500));
    ASSERT_GT(rf.segments, 1u) << "the body must span several items";
    // More than two chunks' worth of characters, so the chunked loop runs at least three times.
    ASSERT_GT(base::utf8Length(rf.plain), 2 * LNRichText::CHUNK_CHARACTERS);
    LNDatabase db;
    session.GetDatabase(rf.path.c_str(), &db);
    ASSERT_EQ(LNNOERROR, db.Open());
    LNDocument doc = openDoc(db, rf.id);
    LNITEMTYPE type;
    doc.GetItemType("Body", &type);
    EXPECT_EQ(LNITEMTYPE_RICHTEXT, type);

    LNRichText rt;
    ASSERT_EQ(LNNOERROR, doc.GetItem("Body", &rt));
    EXPECT_EQ(rf.cdBytes, rt.GetValueSize());
    EXPECT_GT(rt.GetValueSize(), 61440);
    LNString whole;
    ASSERT_EQ(LNNOERROR, rt.GetText(&whole));
    EXPECT_EQ(rf.plain, utf8(whole));

    LNRTCursor start, end;
    ASSERT_EQ(LNNOERROR, rt.GetCursor(&start));
    LNString first;
    LNSetThrowAllErrorsGlobal(true);  // the "more text" status is never thrown
    // This overload reads from start without moving it, returning the first chunk of exactly
    // CHUNK_CHARACTERS characters; throw mode is on, so it also shows the warning is returned, not
    // thrown.
    EXPECT_EQ(LNWARN_TOO_MUCH_TEXT, rt.GetText(start, &first));
    EXPECT_EQ(LNRichText::CHUNK_CHARACTERS, base::utf8Length(utf8(first)));

    ASSERT_EQ(LNNOERROR, rt.GetEndCursor(&end));
    std::string joined;
    LNSTATUS status;
    int reads = 0;
    do {
        LNString chunk;
        // This overload advances start past the chunk it returns.
        status = rt.GetText(&start, end, &chunk);
        std::string piece = utf8(chunk);
        EXPECT_TRUE(base::isValidUtf8(piece));
        joined += piece;
        ++reads;
    } while (status == LNWARN_TOO_MUCH_TEXT);
    LNSetThrowAllErrorsGlobal(false);
    EXPECT_EQ(LNNOERROR, status);
    EXPECT_EQ(rf.plain, joined);
    // The number of reads is the length divided by the chunk size, rounded up; a text of 2.5
    // chunks takes 3 reads.
    EXPECT_EQ(int((base::utf8Length(rf.plain) + LNRichText::CHUNK_CHARACTERS - 1) /
                  LNRichText::CHUNK_CHARACTERS),
              reads);
    // After the last chunk the cursor has reached the end.
    EXPECT_EQ(start, end);
}

TEST_F(LNTest, DamagedRichTextGivesWhatDecodes) {
    RichFixture rf = writeRich(fx.dir, longBody(20));
    LNDatabase db;
    session.GetDatabase(rf.path.c_str(), &db);
    db.Open();
    LNDocument doc = openDoc(db, rf.damagedId);
    LNRichText rt;
    ASSERT_EQ(LNNOERROR, doc.GetItem("Body", &rt));
    EXPECT_TRUE(rt.IsDamaged());
    LNString text;
    rt.GetText(&text);
    // The text that does decode must begin with the start of the full plain text.
    EXPECT_EQ(0u, rf.plain.find(utf8(text).substr(0, 20)));
    LNText notText;
    // Rich text and plain text do not convert in either direction: each read gives WRONG_TYPE.
    EXPECT_EQ(LNERR_ITEM_WRONG_TYPE, doc.GetItem("Body", &notText));
    LNRichText notRich;
    EXPECT_EQ(LNERR_ITEM_WRONG_TYPE, doc.GetItem("Subject", &notRich));
}

TEST_F(LNTest, ExportGoesThroughTheRegistry) {
    RichFixture rf = writeRich(fx.dir, longBody(3));
    LNDatabase db;
    session.GetDatabase(rf.path.c_str(), &db);
    db.Open();
    LNDocument doc = openDoc(db, rf.id);
    LNRichText rt;
    ASSERT_EQ(LNNOERROR, doc.GetItem("Body", &rt));
    LNRTCursor start, end;
    rt.GetCursor(&start);
    rt.GetEndCursor(&end);
    std::string out = fx.dir + "/ch111.rtf";

    // An empty registry: the session registered the built-in exporters.
    nsf::unregisterRichTextExporter("");
    nsf::unregisterRichTextExporter("nxrtf2.dll");
    EXPECT_EQ(LNERR_EXPORTER_NOT_FOUND, rt.Export(out.c_str(), start, end, "RTF"));
    EXPECT_EQ(LNERR_EXPORTER_NOT_FOUND, rt.Export(out.c_str(), "nxrtf2.dll", start, end, "RTF"));

    size_t from = 99, to = 0;
    std::string target;
    // Registered under the upper-case name and found with the lower-case one at the Export call
    // below.
    nsf::registerRichTextExporter("NXRTF2.DLL", [&](const cd::RichText& text, size_t a, size_t b,
                                                    const std::string& path) -> LNSTATUS {
        EXPECT_EQ(3u, text.blocks.size());
        from = a;
        to = b;
        target = path;
        return LNNOERROR;
    });
    EXPECT_EQ(LNNOERROR, rt.Export(out.c_str(), "nxrtf2.dll", start, end, "RTF"));
    EXPECT_EQ(0u, from);
    // The exporter receives the range in characters: 0 up to the full plain text length.
    EXPECT_EQ(base::utf8Length(rf.plain), to);
    EXPECT_EQ(out, target);
    // Registering the named exporter does not bring back the default one.
    EXPECT_EQ(LNERR_EXPORTER_NOT_FOUND, rt.Export(out.c_str(), start, end, "RTF"))
        << "the default exporter is another entry";
    // Any format other than "RTF" is rejected before an exporter is called.
    EXPECT_EQ(LNERR_INVALID_ARGUMENT, rt.Export(out.c_str(), "nxrtf2.dll", start, end, "DOC"));

    LNRichText other;
    doc.GetItem("Body", &other);
    LNRTCursor foreign;
    other.GetCursor(&foreign);
    // A cursor taken from another LNRichText object is rejected, even though it is over the same
    // item.
    EXPECT_EQ(LNERR_INVALID_CURSOR, rt.Export(out.c_str(), "nxrtf2.dll", foreign, end, "RTF"));

    // In memory: the built-in exporter gives the bytes its file would hold; one registered with
    // a file form only writes a file of its own, which is read back and goes again.
    nsf::unregisterRichTextExporter("nxrtf2.dll");
    // Brings back both built-in exporters after the test's own registrations.
    nsf::registerBuiltinRichTextExporters();
    std::string bytes;
    EXPECT_EQ(LNERR_EXPORTER_NOT_FOUND, rt.ExportToMemory(&bytes, "other.dll", start, end, "RTF"));
    EXPECT_EQ(LNERR_INVALID_ARGUMENT, rt.ExportToMemory(&bytes, "", start, end, "DOC"));
    EXPECT_EQ(LNERR_INVALID_CURSOR, rt.ExportToMemory(&bytes, "", foreign, end, "RTF"));
    for (const char* library : {"", "nxrtf2.dll"}) {
        SCOPED_TRACE(library);
        ASSERT_EQ(LNNOERROR, rt.Export(out.c_str(), library, start, end, "RTF"));
        ASSERT_EQ(LNNOERROR, rt.ExportToMemory(&bytes, library, start, end, "RTF"));
        std::ifstream file(out, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), bytes);
    }
    target.clear();
    nsf::registerRichTextExporter(
        "nxrtf2.dll",
        [&](const cd::RichText&, size_t, size_t, const std::string& path) -> LNSTATUS {
            target = path;
            std::ofstream(path, std::ios::binary) << "{\\rtf1 own}";
            return LNNOERROR;
        });
    // The exporter only writes the path it is given; ExportToMemory reads that file back into
    // bytes and deletes it, which the check that target no longer exists confirms.
    ASSERT_EQ(LNNOERROR, rt.ExportToMemory(&bytes, "nxrtf2.dll", start, end, "RTF"));
    EXPECT_EQ("{\\rtf1 own}", bytes);
    EXPECT_FALSE(target.empty());
    EXPECT_FALSE(std::filesystem::exists(target));

    nsf::registerRichTextExporter("", [](const cd::RichText&, size_t, size_t,
                                         const std::string&) -> LNSTATUS {
        return LNERR_EXPORT_FAILED;
    });
    // An exporter's own failure status is passed back unchanged, and in throw mode it is thrown.
    EXPECT_EQ(LNERR_EXPORT_FAILED, rt.Export(out.c_str(), start, end, "RTF"));
    EXPECT_EQ(LNERR_EXPORT_FAILED, rt.ExportToMemory(&bytes, "", start, end, "RTF"));
    LNSetThrowAllErrorsGlobal(true);
    EXPECT_THROW(rt.Export(out.c_str(), start, end, "RTF"), LNSTATUS);
    LNSetThrowAllErrorsGlobal(false);
    nsf::unregisterRichTextExporter("");
    nsf::unregisterRichTextExporter("nxrtf2.dll");
}
