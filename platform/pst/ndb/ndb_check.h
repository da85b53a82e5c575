#pragma once
// The NDB half of the file checker: everything below the heaps and tables. The layers above add
// their own checks to the same list of findings.
#include <cstdint>
#include <string>
#include <vector>

namespace pst {

struct Finding {
    enum class Severity { Error, Warning };
    Severity severity = Severity::Error;
    std::string structure;  // "HEADER", "BBT page", "block 0x24", "AMap page", ...
    uint64_t offset = 0;    // file offset of the structure, where it has one
    std::string message;

    std::string toString() const;
};

// Checks header CRCs and fields, every B-tree page (trailer, CRC, signature, levels, key order
// and bounds), every block (trailer, signature, CRC), every node's data and subnode trees
// (references present, structure, sizes), reference counts, and the allocation maps against
// the space in use. Warnings are harmless (space allocated but unused); errors are not.
// Never throws for a damaged file; a file that cannot be read at all gives one error.
std::vector<Finding> checkNdb(const std::string& path);

bool hasErrors(const std::vector<Finding>& findings);

}  // namespace pst
