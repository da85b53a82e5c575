/*
 * Tests the RTF event reader through a sink that records each callback as one line of text, and
 * tests the plain-text conversion built on it. One test compares the full event sequence of a
 * short document. The rest run plainText over two realistic samples, kWordPad and kWord: they
 * check exact expected text, and 3000 random mutations that must still give valid UTF-8. When the
 * unrtf tool is installed, they also check for the same set of words as its text output.
 */
#include "platform/rtf/reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "platform/base/tempdir.h"
#include "platform/base/text.h"
#include "platform/rtf/plain_text.h"

using namespace rtf;

namespace {

// Records the events as one line each, text with the formatting that matters here.
class RecordingSink : public RtfSink {
public:
    // Flags appear in the fixed order b, i, u, s, so a bold italic run records as "text[bi f1 fs24
    // cf0] c".
    void text(std::string_view utf8, const CharFormat& f) override {
        std::string flags;
        if (f.bold) flags += 'b';
        if (f.italic) flags += 'i';
        if (f.underline) flags += 'u';
        if (f.strike) flags += 's';
        events.push_back("text[" + flags + " f" + std::to_string(f.font) + " fs" +
                         std::to_string(f.fontSize) + " cf" + std::to_string(f.color) + "] " +
                         std::string(utf8));
    }
    void paragraphEnd(const ParagraphFormat& p) override {
        // Indexed by the alignment's integer value, so the order of these names must follow the
        // enumerators of the alignment type.
        static const char* names[] = {"left", "center", "right", "justified"};
        events.push_back(std::string("par ") + names[int(p.alignment)] +
                         (p.inTable ? " table" : ""));
    }
    void lineBreak() override { events.push_back("line"); }
    void cellEnd() override { events.push_back("cell"); }
    void rowEnd() override { events.push_back("row"); }
    // One event per font, in the order the reader passes them.
    void fontTable(const std::vector<Font>& fonts) override {
        for (const Font& f : fonts) {
            events.push_back("font " + std::to_string(f.number) + " " + f.name + " charset " +
                             std::to_string(f.charset));
        }
    }
    void colorTable(const std::vector<Color>& colors) override {
        for (const Color& c : colors) {
            // An entry marked automatic, which the empty first slot of a colour table yields in
            // the tests below, records without its components.
            events.push_back(c.automatic ? std::string("color auto")
                                         : "color " + std::to_string(c.red) + "," +
                                               std::to_string(c.green) + "," +
                                               std::to_string(c.blue));
        }
    }

    std::vector<std::string> events;
};

// A fresh sink for each call, so the events of different inputs never mix.
std::vector<std::string> eventsOf(std::string_view rtf) {
    RecordingSink sink;
    read(rtf, sink);
    return sink.events;
}

// As WordPad (Msftedit) writes a short mail: font and colour tables, \uc1 with \'hh fallbacks.
const std::string kWordPad =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 "
    "Calibri;}{\\f1\\fnil\\fcharset2 Symbol;}}\r\n"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green77\\blue187;}\r\n"
    "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
    "\\pard\\sa200\\sl276\\slmult1\\cf1\\b\\f0\\fs22\\lang7 "
    "Gr\\'fc\\'dfe aus K\\'f6ln\\cf0\\b0\\par\r\n"
    "Preis: 20 \\u8364?, Caf\\'e9 \\emdash  \\i kursiv\\i0\\par\r\n"
    "\\pard{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'b7}}"
    "\\fi-360\\li720\\sa200\\sl276\\slmult1 erster Punkt\\par\r\n"
    "{\\pntext\\f1\\'b7\\tab}zweiter Punkt\\par\r\n"
    "\\pard\\sa200\\sl276\\slmult1\\par\r\n}\r\n";

// As Word writes a table, a hyperlink and a picture, with its header groups.
const std::string kWord =
    "{\\rtf1\\adeflang1025\\ansi\\ansicpg1252\\uc1\\adeff31507\\deff0\\stshfdbch31505"
    "\\deflang1033\\deflangfe1033{\\fonttbl{\\f0\\fbidi \\froman\\fcharset0\\fprq2"
    "{\\*\\panose 02020603050405020304}Times New Roman;}{\\f37\\fbidi \\fswiss\\fcharset0\\fprq2"
    "{\\*\\panose 020f0502020204030204}Calibri;}{\\f38\\fbidi \\fswiss\\fcharset204\\fprq2 Calibri "
    "Cyr;}}{\\colortbl;\\red0\\green0\\blue0;\\red5\\green99\\blue193;}"
    "{\\*\\defchp \\f31506\\fs22 }{\\stylesheet{\\ql \\li0\\ri0\\sa160\\sl259\\slmult1 \\f37 "
    "\\snext0 Normal;}{\\*\\cs10 \\additive \\ssemihidden Default Paragraph Font;}}"
    "{\\*\\rsidtbl \\rsid1993432}{\\mmathPr\\mmathFont34\\mbrkBin0}"
    "{\\info{\\title Report}{\\author Jane Doe}{\\creatim\\yr2024\\mo3\\dy1\\hr9\\min5}}"
    "{\\*\\xmlnstbl {\\xmlns1 http://schemas.microsoft.com/office/word/2003/wordml}}"
    "\\paperw12240\\paperh15840\\margl1440\\margr1440\\margt1440\\margb1440"
    "{\\header \\pard\\plain \\ql \\f37 Confidential\\par }"
    "{\\*\\pnseclvl1\\pnucrm\\pnstart1\\pnindent720\\pnhang {\\pntxta .}}"
    "\\pard\\plain \\ltrpar\\qc \\f37\\fs28\\b Quarterly {\\i report}\\par "
    "\\pard \\ql \\fs22\\b0 Details at {\\field{\\*\\fldinst {\\f37 HYPERLINK "
    "\"https://example.com/q1\" }}{\\fldrslt {\\cs15\\ul\\cf2 the portal}}}\\f37 .\\par "
    "\\trowd \\irow0\\irowband0\\ts11\\trgaph108\\trleft-108\\cellx4680\\cellx9360\\pard\\plain "
    "\\ql \\intbl \\f37 Region\\cell Sales\\cell \\pard \\intbl \\row \\trowd \\irow1\\cellx4680"
    "\\cellx9360\\pard \\intbl {\\f38\\lang1049 \\'cc\\'ee\\'f1\\'ea\\'e2\\'e0}\\cell 1\\'a0234"
    "\\cell \\pard \\intbl \\row \\pard \\ql {\\*\\shppict{\\pict{\\*\\picprop}\\picscalex100"
    "\\pngblip 89504e470d0a1a0a0000000d49484452}}{\\nonshppict{\\pict\\wmetafile8 0100090000}}"
    "\\par End\\u8230\\'85\\par }";

}  // namespace

// Unset, the font size is 24 and the colour 0. The group around \i\f1 restores bold f0 for d.
// \pard resets the alignment to left before \intbl marks the paragraph, so the \par after \row
// reports "par left table". No paragraph event follows z, since the document ends without \par.
TEST(Reader, ReportsFormattingParagraphsAndTables) {
    const std::vector<std::string> expected = {
        "font 0 Arial charset 0",
        "font 1 Symbol charset 2",
        "color auto",
        "color 255,0,0",
        "text[ f0 fs24 cf0] a",
        "text[b f0 fs24 cf0] b",
        "text[bi f1 fs24 cf0] c",
        "text[b f0 fs24 cf0] d",
        "text[us f0 fs40 cf1] e",
        "par center",
        "text[ f0 fs24 cf0] x",
        "cell",
        "text[ f0 fs24 cf0] y",
        "cell",
        "row",
        "par left table",
        "text[ f0 fs24 cf0] z",
        "line",
    };
    EXPECT_EQ(expected,
              eventsOf("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
                       "{\\f1\\fcharset2 Symbol;}}{\\colortbl ;\\red255\\green0\\blue0;}"
                       "\\qc a\\b b{\\i\\f1 c}d\\b0\\ul\\strike\\fs40\\cf1 e\\par"
                       "\\pard\\plain\\intbl x\\cell y\\cell\\row\\par\\pard z\\line}"));
}

TEST(Reader, ReadsWhatWordPadAndWordWrite) {
    struct Case { const char* name; const std::string& rtf; std::string text; };
    for (const Case& c : std::initializer_list<Case>{
             {"WordPad", kWordPad,
              "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln\r\n"
              "Preis: 20 \xE2\x82\xAC, Caf\xC3\xA9 \xE2\x80\x94 kursiv\r\n"
              "\xE2\x80\xA2\terster Punkt\r\n"
              "\xE2\x80\xA2\tzweiter Punkt"},
             {"Word", kWord,
              "Quarterly report\r\n"
              "Details at the portal.\r\n"
              "Region\r\nSales\r\n\r\n"
              "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0\r\n1\xC2\xA0" "234\r\n\r\n"
              "\r\nEnd\xE2\x80\xA6"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, plainText(c.rtf));
    }
}

TEST(Reader, RandomMutationsOfValidRtfNeverBreakIt) {
    // Damage of every kind a truncated or garbled body shows: bytes replaced by RTF syntax,
    // spans cut out or repeated. The output must stay valid UTF-8; under the sanitizers any
    // out-of-bounds access fails the test.
    static const char kSyntax[] = "{}\\\\\\'*0123456789-abuxcfpnr ;\xE9\x82";
    // A fixed seed makes a failure repeat, and ASSERT stops at the first invalid output and prints
    // the mutated input.
    std::mt19937 rng(2024);
    for (const std::string* base : {&kWordPad, &kWord}) {
        for (int round = 0; round < 1500; ++round) {
            std::string s = *base;
            // Up to eight edits per round, each applied to the string the last one left; every
            // round starts again from the untouched sample.
            for (int n = 1 + int(rng() % 8); n > 0 && !s.empty(); --n) {
                const size_t at = rng() % s.size();
                // Clamped so that erasing or copying never reaches past the end of the string.
                const size_t span = std::min<size_t>(1 + rng() % 40, s.size() - at);
                switch (rng() % 4) {
                // sizeof counts the terminating NUL, so subtracting one keeps it out of the picks.
                case 0: s[at] = kSyntax[rng() % (sizeof kSyntax - 1)]; break;
                case 1: s.erase(at, span); break;
                case 2: s.insert(at, s.substr(at, span)); break;
                // The first three characters of kSyntax are {, } and \, so this inserts one to
                // three copies of a brace or a backslash.
                case 3: s.insert(at, std::string(1 + rng() % 3, kSyntax[rng() % 3])); break;
                }
            }
            const std::string text = plainText(s);
            ASSERT_TRUE(base::isValidUtf8(text)) << s;
        }
    }
}

// unrtf, a reader we did not write, sees the same words in the richer samples. Only words of
// three or more ASCII letters count: unrtf reads \'hh by the document's code page alone, so
// text in a font with a charset of its own (Cyrillic here) comes out garbled there.
TEST(Reader, AgreesWithUnrtfOnTheWords) {
    // A nonzero status, as when the tool is absent, skips the test rather than failing it.
    if (std::system("unrtf --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "unrtf not installed";
    // Collects runs of three or more letters; the space appended to the text flushes a word that
    // ends the input. The uint8_t cast keeps bytes above 127 from reaching isalpha as negative
    // values, which it does not accept.
    auto words = [](const std::string& text) {
        std::set<std::string> out;
        std::string w;
        for (char c : text + " ") {
            if (std::isalpha(uint8_t(c))) {
                w += c;
            } else {
                if (w.size() >= 3) out.insert(w);
                w.clear();
            }
        }
        return out;
    };
    for (const std::string* sample : {&kWordPad, &kWord}) {
        // unrtf writes the pictures it finds to its working folder: run it in a private one.
        const std::string dir = base::privateTempDir();
        // Binary mode writes the \r\n line ends unchanged.
        std::ofstream(dir + "/sample.rtf", std::ios::binary) << *sample;
        std::string theirs;
        // If popen fails, theirs stays empty and every word of ours is reported as missing.
        if (FILE* p = popen(("cd '" + dir + "' && unrtf --text sample.rtf 2>/dev/null").c_str(),
                            "r")) {
            char buf[4096];
            for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) theirs.append(buf, n);
            pclose(p);
        }
        // unrtf writes the document information above a line of dashes, comments of its own
        // ("### ...") and a file name where a picture was; none of them is body text.
        std::istringstream lines(theirs);
        std::string body;
        for (std::string line; std::getline(lines, line);) {
            // A line of dashes discards everything gathered above it, so only the text after the
            // last such line counts.
            if (line.rfind("-----", 0) == 0) body.clear();
            if (line.rfind("###", 0) == 0 || line.rfind("pict", 0) == 0) continue;
            body += line + "\n";
        }
        std::set<std::string> ours = words(plainText(*sample));
        std::set<std::string> other = words(body);
        // Both directions are checked, so the two word sets must be equal.
        for (const std::string& w : ours) EXPECT_TRUE(other.count(w)) << "unrtf lacks " << w;
        for (const std::string& w : other) EXPECT_TRUE(ours.count(w)) << "we lack " << w;
    }
}
