// nsfgen: builds NSF files from JSON, makes synthetic mailboxes, dumps a database as JSON.
#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>

#include "tools/nsfgen/nsfjson.h"
#include "tools/nsfgen/synthetic.h"

// Parses the options and then runs exactly one of three modes: build from a JSON description, dump
// a database, or make a synthetic mailbox.
int main(int argc, char** argv) {
    CLI::App app{"Builds Notes databases (NSF files of the Notes client stand-in) and dumps them"};
    std::string description, output, dump;
    nsfgen::SyntheticOptions synthetic;
    size_t documents = 0;
    app.add_option("description", description, "JSON description of the database");
    app.add_option("-o,--output", output, "NSF file to write");
    app.add_option("--dump", dump, "write this NSF file to standard output as JSON");
    auto* synth =
        app.add_option("--synthetic", documents, "make a synthetic mailbox of N documents");
    // needs(synth) makes CLI11 reject these tuning options unless --synthetic is given.
    app.add_option("--seed", synthetic.seed, "seed of the synthetic mailbox")->needs(synth);
    app.add_option("--views", synthetic.extraViews, "extra views")->needs(synth);
    app.add_option("--folders", synthetic.extraFolders, "extra nested folders")->needs(synth);
    app.add_option("--large-folder", synthetic.largeFolder, "entries of one large folder")
        ->needs(synth);
    // On a parse error or --help, this macro returns from main with CLI11's exit code.
    CLI11_PARSE(app, argc, argv);

    try {
        // Each mode adds 1. Giving both a description and --dump counts 2, which is an error.
        int modes = !description.empty() + !dump.empty() + (synth->count() > 0);
        if (modes != 1)
            throw std::runtime_error("give one of DESCRIPTION.json, --dump or --synthetic");
        // Dumping needs no -o, so it is handled before the output check.
        if (!dump.empty()) {
            std::cout << nsfgen::dumpDatabase(dump).dump(2) << "\n";
            return 0;
        }
        if (output.empty()) throw std::runtime_error("-o FILE.nsf is needed");
        if (synth->count()) {
            synthetic.documents = documents;
            nsfgen::buildSynthetic(synthetic, output);
            return 0;
        }
        std::ifstream in(description);
        if (!in) throw std::runtime_error(description + ": cannot be read");
        nsfgen::Json json;
        // JSON syntax errors are rethrown with the file name in front, so the message below names
        // the file.
        try {
            json = nsfgen::Json::parse(in);
        } catch (const nsfgen::Json::exception& e) {
            throw std::runtime_error(description + ": " + e.what());
        }
        nsfgen::buildDatabase(json, output);
    } catch (const std::exception& e) {
        std::cerr << "nsfgen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
