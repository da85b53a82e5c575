// Plain text from RTF: MB/s over a 1 MB mail body with formatting, fields, a table and a picture.
//   build/tests/platform/rtf/rtf_bench [MB]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/rtf/plain_text.h"

namespace {

// No trimming here: the result is the first length at or past size, plus the closing brace.
std::string makeRtf(size_t size) {
    static const char* words[] = {"meeting", "agenda", "Notes", "migration", "Outlook",
                                  "calendar", "\\'e9t\\'e9", "\\u8364?", "{\\b important}",
                                  "{\\i note}", "\\tab", "review"};
    std::mt19937 rng(42);
    std::string s =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
        "{\\f1\\fcharset204 Arial CYR;}}{\\colortbl ;\\red0\\green0\\blue255;}\\uc1\\pard\\f0 ";
    while (s.size() < size) {
        for (int w = 5 + int(rng() % 40); w > 0; --w) {
            s += words[rng() % std::size(words)];
            s += ' ';
        }
        // Only 4 of the 20 values add something, so about one paragraph in five carries a field, a
        // table row, a \'hh run in font 1 or a picture.
        switch (rng() % 20) {
        case 0:
            s += "{\\field{\\*\\fldinst HYPERLINK \"http://example.com/\"}{\\fldrslt link}}";
            break;
        case 1: s += "\\trowd\\cellx3000\\cellx6000\\intbl a\\cell b\\cell\\row\\pard "; break;
        case 2: s += "{\\f1 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}"; break;
        // 2000 characters of picture data, which plain text leaves out but the reader still has to
        // pass over.
        case 3: s += "{\\pict\\pngblip " + std::string(2000, 'a') + "}"; break;
        }
        s += "\\par\r\n";
    }
    return s + "}";
}

}  // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? size_t(std::atoi(argv[1])) : 1;
    const std::string rtf = makeRtf(megabytes << 20);
    const int rounds = 20;
    size_t textSize = 0;
    const auto start = std::chrono::steady_clock::now();
    // Only the last round's size is kept; it is printed to show how much text the input gave.
    for (int i = 0; i < rounds; ++i) textSize = rtf::plainText(rtf).size();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("RTF %zu bytes -> plain text %zu bytes\n", rtf.size(), textSize);
    // Input megabytes over all rounds divided by the time: 1 MB times 20 rounds in 4 seconds
    // prints 5.0 MB/s.
    std::printf("plainText: %8.1f MB/s\n", double(rtf.size()) * rounds / (1 << 20) / seconds);
    return 0;
}
