#pragma once
// nsfgen's JSON description of a database (docs/nsfgen.md): building a database from it and
// dumping a database back into it. Errors throw std::runtime_error naming the document and item.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include <vector>

#include "platform/base/bytes.h"
#include "platform/notes/api/nsfwriter.h"

namespace nsfgen {

using Json = nlohmann::ordered_json;

void buildDatabase(const Json& description, const std::string& path);
Json dumpDatabase(const std::string& path);

// The deterministic bytes of a generated attachment {"name": ..., "size": N}.
base::Bytes generatedBytes(std::string_view name, uint64_t size);

// Appends the items that keep a MIME entity (CR LF line breaks) under `name`: one MIME part item
// per part, and for a part too long for an item a "$FILE" item named "<name>-<k>.mime" whose
// object holds its body.
void addMimeItems(nsf::NsfWriter& writer, const std::string& name, std::string_view entity,
                  std::vector<nsf::ItemRecord>& items);

}  // namespace nsfgen
