#pragma once
// nsfgen's JSON description of a database (docs/nsfgen.md): building a database from it and
// dumping a database back into it. Errors throw std::runtime_error naming the document and item.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "platform/base/bytes.h"

namespace nsfgen {

using Json = nlohmann::ordered_json;

void buildDatabase(const Json& description, const std::string& path);
Json dumpDatabase(const std::string& path);

// The deterministic bytes of a generated attachment {"name": ..., "size": N}.
base::Bytes generatedBytes(std::string_view name, uint64_t size);

}  // namespace nsfgen
