// pstdump: a PST file as JSON in pstgen's shape, read by our own reader.
#include <CLI/CLI.hpp>
#include <iostream>

#include "tools/pstgen/pst_json.h"

int main(int argc, char** argv) {
    CLI::App app{"pstdump: prints a PST file as JSON"};
    std::string input;
    bool compact = false;
    app.add_option("file", input, "PST file")->required();
    app.add_flag("--compact", compact, "one line instead of indented JSON");
    CLI11_PARSE(app, argc, argv);
    try {
        std::ios::sync_with_stdio(false);
        pstjson::dumpTo(input, std::cout, compact ? -1 : 2);
        std::cout.flush();
        if (!std::cout) {
            std::cerr << "pstdump: cannot write the output\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "pstdump: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
