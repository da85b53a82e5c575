// Serializing a folder's contents table: 100,000 rows with the columns a contents table carries
// (subject, sender, times, size, flags, entry ID bytes). Prints rows per second and the bytes
// written; also the time to fill the table and to read it back.
//   pst_ltp_benchmark [ROWS] [REPEATS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/pst/ltp/table_context.h"

using namespace pst;
using Clock = std::chrono::steady_clock;

// Resident memory in MB (VmRSS).
static double residentMb() {
    // Needs /proc/self/status. Where that file cannot be opened, this gives 0 and the memory
    // figures mean nothing.
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kb = 0;
    while (std::fgets(line, sizeof line, f)) {
        // Stops at the first line sscanf matches; kb stays 0 if none does.
        if (std::sscanf(line, "VmRSS: %lf kB", &kb) == 1) break;
    }
    std::fclose(f);
    return kb / 1024;
}

static double seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

int main(int argc, char** argv) {
    // Rows and repeats come from the command line, defaulting to 100,000 and 5. strtoul and atoi
    // give 0 for text that is not a number.
    uint32_t rows = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 100000;
    int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    // 18 columns as raw 32-bit tags, with the ID in the high half and the type in the low half.
    const std::vector<PropTag> columns = {
        0x0037001F, 0x0042001F, 0x0E04001F, 0x0E03001F, 0x0E060040, 0x00390040,
        0x0E080003, 0x0E070003, 0x00170003, 0x0E17000B, 0x001A001F, 0x0E2A000B,
        0x10800003, 0x0FFF0102, 0x0E300003, 0x0E1B000B, 0x0E790003, 0x00360003,
    };
    double baseMb = residentMb();
    auto start = Clock::now();
    Table table(columns);
    for (uint32_t i = 0; i < rows; ++i) {
        // Each row fills 10 of the 18 columns and leaves the rest empty.
        PropertyMap cells = {
            {0x0037001F, PropValue::unicode("Quarterly report, draft " + std::to_string(i))},
            {0x0042001F, PropValue::unicode("Jane Sender")},
            {0x0E04001F, PropValue::unicode("Alice; Bob; Carol")},
            {0x0E060040, PropValue::sysTime(FileTime{0x01D9000000000000ull + i * 10000000ull})},
            {0x00390040, PropValue::sysTime(FileTime{0x01D9000000000000ull + i * 10000000ull})},
            {0x0E080003, PropValue::longValue(int32_t(2600 + i % 500))},
            {0x0E070003, PropValue::longValue(1)},
            {0x00170003, PropValue::longValue(1)},
            {0x001A001F, PropValue::unicode("IPM.Note")},
            {0x0FFF0102, PropValue::binary(base::Bytes(24, uint8_t(i)))},
        };
        // Row IDs start at 0x200024 and step by 32, so they arrive in ascending order.
        table.setRow(0x200024 + 32 * i, cells);
    }
    double fill = seconds(start);
    // Growth over the baseline taken before the table existed.
    double tableMb = residentMb() - baseMb;

    // Keeps the fastest of the repeated writes to damp timing noise; node keeps the last write's
    // output.
    double best = 1e9;
    size_t bytes = 0, blocks = 0;
    NodeData node;
    for (int r = 0; r < repeats; ++r) {
        auto t0 = Clock::now();
        node = table.write();
        best = std::min(best, seconds(t0));
    }
    // Totals cover the heap blocks plus every subnode's blocks.
    bytes = node.dataSize();
    blocks = node.blocks.size();
    for (const auto& [nid, sub] : node.subnodes) {
        bytes += sub.dataSize();
        blocks += sub.blocks.size();
    }
    auto t1 = Clock::now();
    Table back = Table::read(node);
    double read = seconds(t1);

    std::printf("rows            %u (row size %u bytes, %zu columns)\n", rows, table.rowSize(),
                table.columns().size());
    std::printf("fill (setRow)   %.3f s, %.0f rows/s, table in memory %.1f MB\n", fill, rows / fill,
                tableMb);
    std::printf("serialize       %.3f s (best of %d), %.0f rows/s\n", best, repeats, rows / best);
    std::printf("written         %zu bytes in %zu blocks (heap %zu, subnodes %zu)\n", bytes, blocks,
                node.blocks.size(), node.subnodes.size());
    std::printf("read back       %.3f s, %.0f rows/s, %zu rows\n", read, rows / read,
                back.rowCount());
    // Exits with status 1 when the table read back has a different row count.
    return back.rowCount() == rows ? 0 : 1;
}
