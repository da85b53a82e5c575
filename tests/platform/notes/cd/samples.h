/*
 * Provides one rich-text body that touches every element of the model. It includes each run style,
 * colours including black, faces and sizes, three alignments, line breaks including a styled one,
 * an empty paragraph, links with and without text, an attachment, rules, and a table with an empty
 * cell, a cell of two paragraphs and a nested table. It ends with non-ASCII text and JSON escapes.
 * everyElement parses the same text into the model.
 */
#pragma once
// Rich text with every element the model knows, for the codec and exporter tests.
#include <nlohmann/json.hpp>

#include "platform/notes/cd/richtext_json.h"

namespace cd::testing {

inline nlohmann::json everyElementJson() {
    return nlohmann::json::parse(R"([
      {"par": [{"text": "Plain "}, {"text": "bold", "bold": true}, {"text": " italic", "italic": true},
               {"text": " under", "underline": true}, {"text": " struck", "strike": true}]},
      {"par": [{"text": "Red", "color": "#FF0000"}, {"text": "Black", "color": "#000000"},
               {"text": "Teal-ish", "color": "#12AB34", "size": 14, "face": "Arial"},
               {"text": "Mono", "face": "Courier New", "size": 9}], "align": "center"},
      {"par": [{"text": "line one"}, {"br": true}, {"text": "line two"}, {"br": true, "bold": true}],
       "align": "right"},
      {"par": []},
      {"par": [{"text": "See "}, {"link": "https://example.com/a?b=c&d", "text": "the site", "underline": true},
               {"text": " and "}, {"link": "http://plain.example/"},
               {"text": " file: "}, {"attachment": "Report 2008.pdf"}]},
      {"hr": true},
      {"table": [[[{"par": [{"text": "A1"}]}], [{"par": [{"text": "B1", "bold": true}]}, {"par": [{"text": "B1 second"}]}]],
                 [[], [{"table": [[[{"par": [{"text": "nested"}]}]]]}]]]},
      {"par": [{"text": "Ünïcödé – 中文 – 😀 – {braces} \\back\\slash"}]},
      {"hr": true}
    ])");
}

// richTextFromJson throws std::invalid_argument on input it does not accept, so this call fails if
// the sample leaves the schema.
inline RichText everyElement() { return richTextFromJson(everyElementJson()); }

}  // namespace cd::testing
