// Encodes and decodes a rich-text body of about 1 MB of text and prints MB/s (of plain text).
#include <chrono>
#include <cstdio>

#include "platform/notes/cd/richtext.h"

using namespace cd;

namespace {

// Adds paragraphs until the run text reaches 1 MiB. Link text counts toward that size, but link
// targets do not. With ascii false, the third run holds multi-byte UTF-8, so the same byte budget
// holds fewer characters.
RichText body(bool ascii) {
    RichText t;
    size_t size = 0;
    for (int i = 0; size < (1u << 20); ++i) {
        Paragraph p;
        TextStyle bold, colored;
        bold.bold = true;
        colored.color = 0x1F4E79;
        colored.face = "Georgia";
        p.runs.push_back(Run{Run::Kind::Text, "Paragraph " + std::to_string(i) + " of the body, ", "", {}});
        p.runs.push_back(Run{Run::Kind::Text, "with bold words", "", bold});
        p.runs.push_back(Run{Run::Kind::Text, ascii ? " and a coloured phrase, " : " und Grüße – 中文, ", "", colored});
        p.runs.push_back(Run{Run::Kind::LineBreak, "", "", {}});
        p.runs.push_back(Run{Run::Kind::Link, "a link", "https://example.com/" + std::to_string(i), {}});
        for (const Run& r : p.runs) size += r.text.size();
        t.blocks.push_back(Block{std::move(p)});
    }
    return t;
}

double seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
    for (bool ascii : {true, false}) {
        const RichText text = body(ascii);
        // The size is taken from plainText, which adds separators for line breaks and paragraphs,
        // so it is slightly more than the run bytes counted in body.
        const double mb = double(plainText(text).size()) / (1 << 20);
        const int rounds = 10;
        EncodedRichText e;
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) e = encode(text);
        double enc = seconds(t0) / rounds;
        // The views are built once outside the timed loop, so converting the segments is not part
        // of the decode time.
        std::vector<base::ByteView> views(e.segments.begin(), e.segments.end());
        size_t bytes = 0;
        for (const auto& s : e.segments) bytes += s.size();
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) decode(views, e.fontTable);
        double dec = seconds(t1) / rounds;
        // The rates divide plain-text megabytes by the average time per round, not by the size of
        // the encoded records.
        std::printf("%s text, %.2f MB -> %zu segments, %.2f MB of records: encode %.1f MB/s, decode %.1f MB/s\n",
                    ascii ? "ASCII" : "mixed", mb, e.segments.size(), double(bytes) / (1 << 20), mb / enc,
                    mb / dec);
    }
}
