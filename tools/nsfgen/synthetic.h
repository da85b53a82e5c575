#pragma once
// Synthetic mailboxes for benchmarks and tests: a realistic mix of mails (rich bodies, some
// with attachments), calendar entries, to-dos, journal entries and contacts, filed in the Notes
// system folders and views and in nested folders. The same options give the same file.
#include <cstdint>
#include <string>

namespace nsfgen {

struct SyntheticOptions {
    size_t documents = 1000;
    uint64_t seed = 1;
    size_t extraViews = 0;    // views "View 1" ... listing slices of the mail
    size_t extraFolders = 0;  // nested folders "Archive\Year N\Box M"
    size_t largeFolder = 0;   // entries of one folder "Large Folder" (documents repeat if needed)
};

void buildSynthetic(const SyntheticOptions& options, const std::string& path);

}  // namespace nsfgen
