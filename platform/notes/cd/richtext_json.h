#pragma once
// The JSON form of rich text used by nsfgen descriptions and dumps:
//   block: {"par": [runs], "align": "left|center|right"}, {"table": [[cell, ...], ...]} (rows of
//          cells, a cell a list of blocks), {"hr": true}
//   run:   {"text": "..."}, {"br": true}, {"link": "https://...", "text": "..."},
//          {"attachment": "file name"}; each with the style keys "bold", "italic", "underline",
//          "strike" (true/false), "color" ("#RRGGBB"), "size" (points, 1-255), "face" (name).
// Output leaves defaults out; reading it back gives the same rich text.
#include <nlohmann/json.hpp>

#include "platform/notes/cd/richtext.h"

namespace cd {

// Throws std::invalid_argument naming the offending block or run.
RichText richTextFromJson(const nlohmann::json& blocks);

nlohmann::json richTextToJson(const RichText& text);

}  // namespace cd
