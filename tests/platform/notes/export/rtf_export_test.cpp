// The exporters' RTF, read back by unrtf (a reader we did not write) and checked token by token.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/base/tempdir.h"
#include "platform/notes/cd/richtext_json.h"
#include "platform/notes/export/rtf_export.h"
#include "tests/platform/notes/cd/samples.h"

using namespace notesexport;
using nlohmann::json;

namespace {

constexpr size_t kAll = size_t(-1);

cd::RichText rt(const char* blocks) { return cd::richTextFromJson(json::parse(blocks)); }

// The body of `unrtf --html` for the RTF, on one line.
std::string unrtfHtml(const std::string& rtf) {
    std::string path = base::privateTempPath("unrtf-input.rtf");
    std::ofstream(path, std::ios::binary) << rtf;
    std::string command = "unrtf --html '" + path + "' 2>/dev/null";
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return "(unrtf did not start)";
    std::string html;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) html.append(buf, n);
    int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "unrtf failed on:\n" << rtf;
    size_t body = html.find("<body>");
    html = body == std::string::npos ? html : html.substr(body);
    std::string oneLine;
    for (char c : html)
        if (c != '\n' && c != '\r') oneLine += c;
    return oneLine;
}

// unrtf wraps text in <font> and <span> tags for every face and size change; without them the
// structure tags (b, i, u, s, center, td, ...) read plainly.
std::string withoutFonts(const std::string& html) {
    static const std::regex fonts(R"(</?(font|span)[^>]*>)");
    return std::regex_replace(html, fonts, "");
}

}  // namespace

TEST(RtfExport, EveryElementReadsBackWithItsMeaning) {
    struct Case {
        const char* blocks;
        Quality quality;
        std::vector<const char*> shows;     // in unrtf's HTML without its font tags
        std::vector<const char*> notShown;  // the default exporter leaves these out
        std::vector<const char*> tags = {}; // font tags in unrtf's HTML
    };
    const Quality D = Quality::Default, B = Quality::Best;
    for (const Case& c : std::vector<Case>{
             {R"([{"par":[{"text":"first"}]},{"par":[{"text":"second"}]}])", D, {"first<br>second<br>"}, {}},
             {R"([{"par":[{"text":"a"},{"br":true},{"text":"b"}]}])", D, {"a<br>b"}, {}},
             {R"([{"par":[{"text":"heavy","bold":true}]}])", D, {"<b>heavy</b>"}, {}},
             {R"([{"par":[{"text":"slanted","italic":true}]}])", D, {"<i>slanted</i>"}, {}},
             {R"([{"par":[{"text":"lined","underline":true}]}])", D, {"<u>lined</u>"}, {}},
             {R"([{"par":[{"text":"big","size":14}]}])", D, {"big"}, {}, {"<font size=\"4\">big</font>"}},
             {R"([{"par":[{"text":"gone","strike":true,"color":"#FF0000","face":"Georgia"}],"align":"center"}])",
              D, {"gone"}, {"<s>", "color=", "Georgia", "<center>"}},
             {R"([{"table":[[[{"par":[{"text":"A1"}]}],[{"par":[{"text":"B1"}]}]],[[{"par":[{"text":"A2"}]}],[]]]}])",
              D, {"A1&nbsp;", "B1<br>A2&nbsp;"}, {"<table", "<td>"}},
             {R"([{"par":[{"link":"https://example.com/x","text":"site"},{"attachment":"plan.pdf"}]}])", D,
              {"site", "plan.pdf"}, {"href"}},

             {R"([{"par":[{"text":"heavy","bold":true},{"text":" lined","underline":true,"size":14}]}])", B,
              {"<b>heavy</b>", "<u> lined</u>"}, {}, {"<font size=\"4\"> lined"}},
             {R"([{"par":[{"text":"struck","strike":true}]}])", B, {"<s>struck</s>"}, {}},
             {R"([{"par":[{"text":"teal","color":"#12AB34"},{"text":"red","color":"#FF0000"}]}])", B,
              {"tealred"}, {}, {"<font color=\"#12ab34\">teal</font>", "<font color=\"#ff0000\">red</font>"}},
             {R"([{"par":[{"text":"serif","face":"Georgia"}]}])", B, {"serif"}, {}, {"<font face=\"Georgia\">serif</font>"}},
             {R"([{"par":[{"text":"mid"}],"align":"center"},{"par":[{"text":"end"}],"align":"right"}])", B,
              {"<center>mid<br></center>", "<div align=\"right\">end<br></div>"}, {}},
             {R"([{"table":[[[{"par":[{"text":"A1"}]}],[{"par":[{"text":"B1"}]}]],[[{"par":[{"text":"A2"}]}],[{"par":[{"text":"B2"}]}]]]}])",
              B, {"<table", "<tr><td>A1</td><td>B1</td></tr><tr><td>A2</td><td>B2</td></tr>"}, {}},
             {R"([{"par":[{"link":"https://example.com/a?b=c","text":"the site"}]}])", B,
              {"<a href=\"\"https://example.com/a?b=c\"\">"}, {}},
             {R"([{"par":[{"text":"see "},{"attachment":"plan.pdf"}]}])", B, {"see plan.pdf"}, {}},
         }) {
        std::string rtf = exportRtf(rt(c.blocks), 0, kAll, c.quality);
        std::string raw = unrtfHtml(rtf);
        std::string html = withoutFonts(raw);
        SCOPED_TRACE(std::string(c.blocks) + (c.quality == B ? " (best)" : " (default)") + "\n" + rtf +
                     "\n" + raw);
        for (const char* s : c.shows) EXPECT_NE(std::string::npos, html.find(s)) << s;
        for (const char* s : c.notShown) EXPECT_EQ(std::string::npos, raw.find(s)) << s;
        for (const char* s : c.tags) EXPECT_NE(std::string::npos, raw.find(s)) << s;
    }
}

TEST(RtfExport, BestExporterWritesRulesFieldsAndMarkers) {
    // unrtf has no output for rules or attachment markers, so these are checked in the RTF.
    std::string rtf = exportRtf(
        rt(R"([{"par":[{"text":"x"}]},{"hr":true},{"par":[{"attachment":"a {b}.txt"},{"link":"http://h/\"q\"","text":"t"}]}])"),
        0, kAll, Quality::Best);
    EXPECT_NE(std::string::npos, rtf.find("\\pard\\plain\\brdrb\\brdrs\\brdrw10\\brsp20\\par"));
    EXPECT_NE(std::string::npos, rtf.find("{\\*\\notesattachment a \\{b\\}.txt}"));
    EXPECT_NE(std::string::npos, rtf.find("{\\*\\fldinst{HYPERLINK \"http://h/%22q%22\"}}"));
}

TEST(RtfExport, EscapesTextAndNeverGluesAControlWordToIt) {
    const char* blocks = R"([{"par":[
        {"text":"bold","bold":true},{"br":true},{"text":"12 monkeys","size":12},{"text":"{}\\ tab\there"},
        {"text":"café 中 😀","italic":true},{"text":"line\nfeed"},{"text":"ctl\u0001x"}]}])";
    for (Quality q : {Quality::Default, Quality::Best}) {
        SCOPED_TRACE(q == Quality::Best ? "best" : "default");
        std::string rtf = exportRtf(rt(blocks), 0, kAll, q);
        EXPECT_NE(std::string::npos, rtf.find("\\{\\}\\\\ tab\\tab here"));
        EXPECT_NE(std::string::npos, rtf.find("caf\\u233? \\u20013? \\u-10179?\\u-8704?"))
            << "UTF-16 with signed values and a surrogate pair for U+1F600";
        EXPECT_NE(std::string::npos, rtf.find("line\\line feed"));
        EXPECT_EQ(std::string::npos, rtf.find('\x01'));
        for (unsigned char ch : rtf) EXPECT_LT(ch, 0x80) << "RTF is 7-bit";
        EXPECT_NE(std::string::npos, rtf.find("\\uc1"));
        // Every control word ends at a delimiter: a space, another control symbol or group, or
        // (after \uN) its fallback character.
        std::regex word(R"(\\([a-z]+)(-?[0-9]+)?(.))");
        for (auto it = std::sregex_iterator(rtf.begin(), rtf.end(), word); it != std::sregex_iterator(); ++it) {
            std::string next = (*it)[3];
            bool ok = next == " " || next == "\\" || next == "{" || next == "}" || next == ";" ||
                      ((*it)[1] == "u" && next == "?");
            EXPECT_TRUE(ok) << "control word " << it->str() << " glued to what follows";
        }
        std::string html = withoutFonts(unrtfHtml(rtf));
        EXPECT_NE(std::string::npos, html.find("<b>bold</b><br>")) << html;
        EXPECT_NE(std::string::npos, html.find("12 monkeys")) << html;
        EXPECT_NE(std::string::npos, html.find("{}\\ tab")) << html;
        EXPECT_NE(std::string::npos, html.find("caf&eacute; &#20013;")) << html;
    }
}

TEST(RtfExport, ReadsTheSameWithoutItsLineBreaks) {
    // The file is written in lines, but a reader that drops the line breaks must still read the
    // same document: no control word may rely on a line break to end it.
    for (Quality q : {Quality::Default, Quality::Best}) {
        SCOPED_TRACE(q == Quality::Best ? "best" : "default");
        std::string rtf = exportRtf(cd::testing::everyElement(), 0, kAll, q);
        std::string joined;
        for (char ch : rtf)
            if (ch != '\r' && ch != '\n') joined += ch;
        ASSERT_NE(rtf, joined);
        EXPECT_EQ(unrtfHtml(rtf), unrtfHtml(joined));
    }
}

TEST(RtfExport, RangesCutTheExport) {
    // Plain text: "Hello world\r\nSecond line\r\nA1\r\nB1\r\nTail"
    cd::RichText text = rt(R"([{"par":[{"text":"Hello "},{"text":"world","bold":true}]},
        {"par":[{"text":"Second line"}],"align":"center"},
        {"table":[[[{"par":[{"text":"A1"}]}],[{"par":[{"text":"B1"}]}]]]},
        {"par":[{"text":"Tail"}]}])");
    struct Case {
        size_t start, end;
        std::vector<const char*> shows;
        std::vector<const char*> notShown;
    };
    for (const Case& c : std::vector<Case>{
             {3, 8, {"lo <b>wo</b>"}, {"Hel", "rld", "Second"}},
             {8, 16, {"<b>rld</b><br>", "<center>Sec<br>"}, {"wo</b>", "ond"}},
             {26, 32, {"<td>A1</td>", "<td>B1</td>"}, {"Tail", "Second"}},
             {30, 36, {"<td>B1</td>", "Ta"}, {"A1", "il"}},
             {0, kAll, {"Hello", "Tail"}, {}},
         }) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        std::string html = withoutFonts(unrtfHtml(exportRtf(text, c.start, c.end, Quality::Best)));
        for (const char* s : c.shows) EXPECT_NE(std::string::npos, html.find(s)) << s << "\n" << html;
        for (const char* s : c.notShown) EXPECT_EQ(std::string::npos, html.find(s)) << s << "\n" << html;
    }
}

TEST(RtfExport, FileExportReportsFailures) {
    cd::RichText text = cd::testing::everyElement();
    std::string path = base::privateTempPath("ch111.rtf");
    ASSERT_EQ(ExportOk, exportRtfFile(text, 0, kAll, Quality::Best, path));
    std::stringstream written;
    written << std::ifstream(path, std::ios::binary).rdbuf();
    EXPECT_EQ(exportRtf(text, 0, kAll, Quality::Best), written.str());

    std::string regular = base::privateTempPath("plain-file");
    std::ofstream(regular) << "x";
    struct Case {
        const char* name;
        size_t start, end;
        std::string path;
        uint32_t status;
    };
    for (const Case& c : std::vector<Case>{
             {"start after end", 5, 4, path, ExportBadRange},
             {"start after the end of the text", 100000, kAll, path, ExportBadRange},
             {"a folder that is a regular file", 0, kAll, regular + "/ch111.rtf", ExportCannotWrite},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status, exportRtfFile(text, c.start, c.end, Quality::Default, c.path));
    }

    // A disk that fills up halfway: the file size limit stops the write.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 100;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    uint32_t status = exportRtfFile(text, 0, kAll, Quality::Best, path);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(ExportCannotWrite, status);
}
