// pstcheck: checks a PST file against the format; exit status 0 when it has no errors.
#include <CLI/CLI.hpp>
#include <iostream>

#include "platform/pst/messaging/pst_check.h"

int main(int argc, char** argv) {
    CLI::App app{"pstcheck: checks a PST file's structures"};
    std::string input;
    bool quiet = false;
    app.add_option("file", input, "PST file")->required();
    app.add_flag("-q,--quiet", quiet, "print errors only");
    CLI11_PARSE(app, argc, argv);
    // Every finding is collected before anything is printed. Its severity picks the counter it
    // goes into and, under --quiet, whether it is printed at all.
    std::vector<pst::Finding> findings = pst::checkPst(input);
    size_t errors = 0, warnings = 0;
    for (const pst::Finding& f : findings) {
        bool error = f.severity == pst::Finding::Severity::Error;
        (error ? errors : warnings)++;
        if (error || !quiet) std::cout << f.toString() << "\n";
    }
    std::cout << input << ": " << errors << " errors, " << warnings << " warnings\n";
    // The summary line is printed even with --quiet. Warnings alone still exit 0, and any error
    // gives 1.
    return errors ? 1 : 0;
}
