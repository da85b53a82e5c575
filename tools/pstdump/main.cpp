// pstdump: a PST file as JSON in pstgen's shape, read by our own reader.
#include <CLI/CLI.hpp>
#include <iostream>
#include <map>

#include "tools/pstgen/pst_json.h"

namespace {

// One line per folder, indented by depth: name, container class and the message classes it holds
// with their counts.
void printSummary(const nlohmann::json& folders, int depth) {
    for (const auto& folder : folders) {
        // std::map keeps the message classes in name order, so the per-class counts print sorted.
        // A message without "class" is counted under "?".
        std::map<std::string, size_t> classes;
        size_t messages = 0;
        for (const auto& message : folder.value("messages", nlohmann::json::array())) {
            ++classes[message.value("class", std::string("?"))];
            ++messages;
        }
        // Two spaces per depth level. A folder without "class" shows "-", and the item count uses
        // the singular only for exactly one.
        std::cout << std::string(2 * depth, ' ') << folder.value("name", std::string()) << "  ["
                  << folder.value("class", std::string("-")) << "]  " << messages
                  << (messages == 1 ? " item" : " items");
        const char* sep = ": ";
        for (const auto& [cls, n] : classes) {
            std::cout << sep << n << " " << cls;
            sep = ", ";
        }
        std::cout << "\n";
        // Subfolders recurse one level deeper, printed right after their parent's line.
        printSummary(folder.value("folders", nlohmann::json::array()), depth + 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"pstdump: prints a PST file as JSON"};
    std::string input;
    bool compact = false;
    bool summary = false;
    app.add_option("file", input, "PST file")->required();
    app.add_flag("--compact", compact, "one line instead of indented JSON");
    app.add_flag("--summary", summary,
                 "the store's name and its folder tree with item counts, instead of JSON");
    CLI11_PARSE(app, argc, argv);
    try {
        if (summary) {
            nlohmann::json j = pstjson::dump(input);
            const nlohmann::json& store = j["store"];
            // "store" may be a plain string or an object carrying "name"; either way one line is
            // printed.
            std::cout << (store.is_string() ? store.get<std::string>()
                                            : store.value("name", std::string()))
                      << "\n";
            // Top-level folders start at depth 1, so they are indented under the store name.
            printSummary(j.value("folders", nlohmann::json::array()), 1);
        } else {
            std::ios::sync_with_stdio(false);
            // An indent of -1 makes JsonStream write one line; 2 is the number of spaces per
            // level.
            pstjson::dumpTo(input, std::cout, compact ? -1 : 2);
        }
        std::cout.flush();
        // A failed write leaves cout in a failed state. Checking after the flush turns it into
        // exit status 1 instead of a silently truncated dump.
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
