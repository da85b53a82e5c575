// pstgen: a PST file from a JSON description (docs/pstgen.md), or a synthetic one.
#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>

#include "tools/pstgen/pst_json.h"

int main(int argc, char** argv) {
    CLI::App app{"pstgen: writes a PST file from a JSON description"};
    std::string input, output;
    pstjson::SyntheticOptions synthetic;
    // 0 means --synthetic was not given. The body, recipient, attachment and folder options only
    // reach generateSynthetic when it is.
    size_t count = 0;
    app.add_option("description", input, "JSON description of the store");
    app.add_option("-o,--output", output, "PST file to write")->required();
    app.add_option("--synthetic", count, "generate N messages instead of reading a description");
    app.add_option("--body-size", synthetic.bodySize, "synthetic: body size in bytes");
    app.add_option("--recipients", synthetic.recipients, "synthetic: recipients per message");
    app.add_option("--attachment-size", synthetic.attachmentSize,
                   "synthetic: attachment size in bytes (0: none)");
    app.add_option("--folders", synthetic.folders,
                   "synthetic: folders to spread the messages over");
    CLI11_PARSE(app, argc, argv);
    try {
        // --synthetic 0 takes the description path, like leaving the flag out. With a nonzero
        // count, a positional description is ignored.
        if (count) {
            synthetic.messages = count;
            pstjson::generateSynthetic(synthetic, output);
        } else {
            if (input.empty()) {
                std::cerr << "pstgen: give a JSON description or --synthetic N\n";
                // Exit status 2 is for a usage mistake; reading or generating failures give 1.
                return 2;
            }
            std::ifstream in(input);
            if (!in) {
                std::cerr << "pstgen: cannot read " << input << "\n";
                return 1;
            }
            nlohmann::json description;
            // Parse errors are reported with the file name. Errors thrown while generating reach
            // the outer catch instead.
            try {
                description = nlohmann::json::parse(in);
            } catch (const nlohmann::json::exception& e) {
                std::cerr << "pstgen: " << input << ": " << e.what() << "\n";
                return 1;
            }
            pstjson::generate(description, output);
        }
    } catch (const std::exception& e) {
        std::cerr << "pstgen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
