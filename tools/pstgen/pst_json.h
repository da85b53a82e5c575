#pragma once
// PST stores as JSON and back: the format of pstgen's input and pstdump's output
// (docs/pstgen.md).
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/pst/messaging/pst_store.h"

namespace pstjson {

// A description that does not fit the format; the text names the place ("folders[0].messages[2]
// .properties.PidTagSubject: ...").
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the store `description` describes into a new file at `path` and commits it.
// Throws JsonError for a bad description, pst::PstError for a file that cannot be written.
void generate(const nlohmann::json& description, const std::string& path);

struct SyntheticOptions {
    size_t messages = 1000;
    size_t bodySize = 2048;
    size_t recipients = 3;
    size_t attachmentSize = 0;  // 0: no attachment
    size_t folders = 1;
};
// A store of generated messages, for benchmarks.
void generateSynthetic(const SyntheticOptions& options, const std::string& path);

// The store at `path` as JSON in pstgen's shape; attachments as name, size and SHA-256.
nlohmann::json dump(const std::string& path);
// The same JSON written to `out` while the store is walked, one message in memory at a time;
// `indent` spaces per level, or one line when negative.
void dumpTo(const std::string& path, std::ostream& out, int indent);

// Values in JSON form, by property type (times ISO 8601 UTC, binaries base64).
nlohmann::json valueToJson(const pst::PropValue& v);
pst::PropValue valueFromJson(pst::PropType type, const nlohmann::json& j);
pst::PropType typeFromName(const std::string& name);  // "PT_UNICODE", "PT_LONG", ...
std::string typeToName(pst::PropType type);
std::string base64Encode(base::ByteView data);
base::Bytes base64Decode(const std::string& text);
std::string sha256Hex(base::ByteView data);

}  // namespace pstjson
