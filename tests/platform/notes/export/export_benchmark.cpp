// Exports a rich-text body of about 1 MB of text with each exporter and prints MB/s (of plain
// text exported).
#include <chrono>
#include <cstdio>

#include "platform/notes/export/rtf_export.h"

using namespace cd;

namespace {

// Like the codec benchmark body, but every fifth paragraph is centered and the coloured run is 12
// point. After every fiftieth paragraph, starting with the first, comes a 4 by 3 table whose 12
// cells each add 9 bytes of "cell text".
RichText body() {
    RichText t;
    size_t size = 0;
    for (int i = 0; size < (1u << 20); ++i) {
        Paragraph p;
        p.align = i % 5 == 0 ? Align::Center : Align::Left;
        TextStyle bold, colored;
        bold.bold = true;
        colored.color = 0x1F4E79;
        colored.face = "Georgia";
        colored.size = 12;
        p.runs.push_back(Run{Run::Kind::Text, "Paragraph " + std::to_string(i) + " of the body, ", "", {}});
        p.runs.push_back(Run{Run::Kind::Text, "with bold words", "", bold});
        p.runs.push_back(Run{Run::Kind::Text, " and a coloured phrase – Grüße, ", "", colored});
        p.runs.push_back(Run{Run::Kind::LineBreak, "", "", {}});
        p.runs.push_back(Run{Run::Kind::Link, "a link", "https://example.com/" + std::to_string(i), {}});
        for (const Run& r : p.runs) size += r.text.size();
        t.blocks.push_back(Block{std::move(p)});
        if (i % 50 == 0) {
            Table table;
            for (int r = 0; r < 4; ++r) {
                Row row;
                for (int c = 0; c < 3; ++c) {
                    row.push_back({Block{Paragraph{Align::Left, {Run{Run::Kind::Text, "cell text", "", {}}}}}});
                    size += 9;
                }
                table.rows.push_back(std::move(row));
            }
            t.blocks.push_back(Block{std::move(table)});
        }
    }
    return t;
}

}  // namespace

int main() {
    const RichText text = body();
    // The size comes from plainText, so the rates below are in plain-text megabytes, not RTF
    // bytes.
    const double mb = double(plainText(text).size()) / (1 << 20);
    for (auto [name, quality] : {std::pair{"default", notesexport::Quality::Default},
                                 std::pair{"nxrtf2.dll (best)", notesexport::Quality::Best}}) {
        size_t rtfBytes = 0;
        const int rounds = 20;
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i)
            rtfBytes = notesexport::exportRtf(text, 0, size_t(-1), quality).size();
        // The average time of one round, in seconds.
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / rounds;
        std::printf("%-18s %.2f MB of text -> %.2f MB RTF in %.1f ms: %.1f MB/s\n", name, mb,
                    double(rtfBytes) / (1 << 20), s * 1000, mb / s);
        auto t1 = std::chrono::steady_clock::now();
        // The range 1000 to 500000 covers 499,000 characters. Its output is discarded, and only
        // the time is reported.
        for (int i = 0; i < rounds; ++i) notesexport::exportRtf(text, 1000, 500000, quality);
        double r = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count() / rounds;
        std::printf("%-18s a range of 499,000 characters: %.1f ms\n", name, r * 1000);
    }
}
