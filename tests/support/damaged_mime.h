#pragma once
// The damaged MIME mails of tests/data/mime-damaged and the texts each must keep readable
// (cases.json); base::withCrLf gives them as Notes keeps MIME. Needs OSTRIM_SOURCE_DIR, as
// every test target has.
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/mime_text.h"

namespace testsupport {

struct DamagedMime {
    std::string file, what;
    std::string text;                      // the file as it is
    std::vector<std::string> body;         // in the plain body or the text of the HTML body
    std::vector<std::string> attachments;  // in an attachment
    std::string subject;                   // a part of the subject, when the case names one
};

inline std::vector<DamagedMime> damagedMimeMails() {
    const std::string dir = OSTRIM_SOURCE_DIR "/tests/data/mime-damaged/";
    std::ifstream in(dir + "cases.json");
    nlohmann::json table = nlohmann::json::parse(in);
    std::vector<DamagedMime> out;
    for (const auto& c : table["cases"]) {
        DamagedMime m;
        m.file = c["file"];
        m.what = c["what"];
        std::ifstream f(dir + m.file, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        m.text = s.str();
        m.body = c["body"].get<std::vector<std::string>>();
        m.attachments = c["attachments"].get<std::vector<std::string>>();
        m.subject = c.value("subject", "");
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace testsupport
