// Compressed RTF speed: MB/s for compression and decompression of 1 MB of RTF, and bodies per
// second for a mail-sized body of 2 KB.
//   build/tests/platform/pst/rtfcp/pst_rtfcp_bench [MB]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/pst/rtfcp/compressed_rtf.h"

namespace {

// An RTF body like a mail client writes: a header with tables, then paragraphs of prose with
// formatting, accented letters and a field now and then.
std::string makeRtf(size_t size) {
    static const char* words[] = {
        "meeting", "the", "agenda", "of", "Notes", "database", "migration", "and", "to",
        "schedule", "Outlook", "calendar", "project", "\\'e9t\\'e9", "\\u8364?", "review",
        "quarterly", "numbers", "please", "find", "attached", "{\\b important}", "regards"};
    // A fixed seed builds the same text on every run, so timings of different runs can be
    // compared.
    std::mt19937 rng(42);
    std::string s =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 "
        "Arial;}{\\f1\\froman\\fcharset0 Times New Roman;}}\r\n{\\colortbl ;\\red0\\green0\\blue255;}"
        "\r\n\\viewkind4\\uc1\\pard\\f0\\fs20 ";
    while (s.size() < size) {
        for (int w = 5 + int(rng() % 40); w > 0; --w) {
            s += words[rng() % std::size(words)];
            s += ' ';
        }
        if (rng() % 10 == 0) s += "{\\field{\\*\\fldinst HYPERLINK \"http://example.com/\"}"
                                  "{\\fldrslt link}}";
        s += "\\par\r\n";
    }
    // The loop stops at or past the size, so cutting to size - 1 and adding the closing brace
    // gives exactly size bytes: for 2048 the body is cut to 2047 and the brace is the 2048th.
    s.resize(size - 1);
    return s + "}";
}

// Runs f the given number of times and returns the total wall time in seconds, measured on the
// monotonic steady clock.
template <typename F>
double secondsFor(int rounds, F f) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? size_t(std::atoi(argv[1])) : 1;
    const std::string rtf = makeRtf(megabytes << 20);
    const int rounds = 20;
    base::Bytes packed;
    const double c = secondsFor(rounds, [&] { packed = pst::compressRtf(rtf); });
    std::string back;
    const double d = secondsFor(rounds, [&] { back = pst::decompressRtf(packed); });
    // Checked after timing, against the result of the last round only.
    if (back != rtf) {
        std::fprintf(stderr, "round trip failed\n");
        return 1;
    }
    // Both rates count uncompressed megabytes: 1 MB over 20 rounds is 20 MB, so 2 seconds of
    // compression prints 10.0 MB/s.
    const double mb = double(rtf.size()) * rounds / (1 << 20);
    std::printf("RTF %zu bytes, compressed %zu bytes (%.1f%%)\n", rtf.size(), packed.size(),
                100.0 * double(packed.size()) / double(rtf.size()));
    std::printf("compress:   %8.1f MB/s\n", mb / c);
    std::printf("decompress: %8.1f MB/s\n", mb / d);

    // Many small bodies expose the fixed cost of each call, which the large run hides.
    const std::string body = makeRtf(2048);
    const int bodies = 20000;
    base::Bytes small;
    const double cs = secondsFor(bodies, [&] { small = pst::compressRtf(body); });
    const double ds = secondsFor(bodies, [&] { back = pst::decompressRtf(small); });
    std::printf("2 KB body: compress %.0f bodies/s, decompress %.0f bodies/s\n", bodies / cs,
                bodies / ds);
    return 0;
}
