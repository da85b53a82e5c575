// ostrim-cli: the Notes reader without a display (docs/ostrim-cli.md).
#include <iostream>

#include "tools/ostrim-cli/commands.h"

int main(int argc, char** argv) {
    return ostrimcli::run(argc, argv, std::cout, std::cerr);
}
