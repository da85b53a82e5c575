#pragma once
// The whole-file checker: the NDB checks, then every node that should hold a heap, a property
// context or a table context is read and checked, and the folders' tables against the nodes
// they list.
#include <string>
#include <vector>

#include "platform/pst/ndb/ndb_check.h"

namespace pst {

// Never throws for a damaged file.
std::vector<Finding> checkPst(const std::string& path);

}  // namespace pst
