/*
 * Gives the process one private temporary folder and turns names taken from data into file names
 * for it. privateTempDir makes the folder on the first call and keeps its path in a static whose
 * destructor deletes the folder and its contents at normal exit. privateTempPath joins onto that
 * path a name that has already passed through safeFileName.
 */
#include "platform/base/tempdir.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "platform/base/text.h"

namespace base {

namespace {

struct TempDir {
    std::string path;
    ~TempDir() {
        // Nothing was made, so there is nothing to remove; the error code keeps a failed removal
        // from throwing out of a destructor.
        if (path.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

TempDir& tempDir() {
    static TempDir dir;
    return dir;
}

}  // namespace

const std::string& privateTempDir() {
    static std::once_flag once;
    // If the lambda throws, call_once leaves the flag unset, so a later call tries to make the
    // folder again.
    std::call_once(once, [] {
        const char* env = std::getenv("TMPDIR");
        std::string root = env && *env ? env : "/tmp";
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        std::string pattern = root + "/ostrim-XXXXXX";
        // mkdtemp makes the folder with mode 0700 and refuses an existing name.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder under " + root);
        tempDir().path = pattern;
    });
    return tempDir().path;
}

std::string privateTempPath(std::string_view name) {
    return privateTempDir() + "/" + std::string(name);
}

std::string safeFileName(std::string_view name) {
    std::string clean;
    std::string valid = sanitizeUtf8(name);
    for (size_t pos = 0; pos < valid.size();) {
        char32_t cp = nextCodePoint(valid, pos);
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || cp == '/' || cp == '\\' ||
            cp == ':' || cp == '*' || cp == '?' || cp == '"' || cp == '<' || cp == '>' ||
            cp == '|')
            cp = '_';
        appendUtf8(clean, cp);
    }
    // Leading dots and blanks would make hidden files or "." and "..".
    size_t start = clean.find_first_not_of(". ");
    clean = start == std::string::npos ? "" : clean.substr(start);
    while (!clean.empty() && (clean.back() == ' ' || clean.back() == '.')) clean.pop_back();
    constexpr size_t kMaxBytes = 120;
    if (clean.size() > kMaxBytes) {
        // Keep the extension and cut the stem on a character boundary.
        size_t dot = clean.rfind('.');
        // The last dot starts an extension only when the dot and what follows fit in 16 bytes: for
        // a 200-byte "…report.pdf", ext is ".pdf" and the stem is cut to 116 bytes.
        std::string ext = dot != std::string::npos && clean.size() - dot <= 16 ? clean.substr(dot)
                                                                              : "";
        size_t cut = kMaxBytes - ext.size();
        while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) --cut;
        clean = clean.substr(0, cut) + ext;
    }
    return clean.empty() ? "file" : clean;
}

}  // namespace base
