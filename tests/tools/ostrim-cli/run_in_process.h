#pragma once
// ostrim-cli run inside the test process, as main runs it: exit code, standard output and error.
#include <sstream>
#include <string>
#include <vector>

#include "tools/ostrim-cli/commands.h"

namespace ostrimcli {

struct Result {
    int code;
    std::string out, err;
};

inline Result runInProcess(std::vector<std::string> args) {
    args.insert(args.begin(), "ostrim-cli");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    int code = run(int(argv.size()), argv.data(), out, err);
    return {code, out.str(), err.str()};
}

}  // namespace ostrimcli
