/*
 * Checks the per-process temporary folder, its path helper, and the file name cleaner.
 */
#include "platform/base/tempdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace base;

TEST(PrivateTempDir, IsOwnedByThisProcessOnly) {
    const std::string& dir = privateTempDir();
    struct stat st {};
    ASSERT_EQ(0, stat(dir.c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Only the owner may read, write or enter the folder; every group and other bit must be clear.
    EXPECT_EQ(0700u, st.st_mode & 0777);
    EXPECT_EQ(dir, privateTempDir());
    EXPECT_EQ(dir + "/ch111.rtf", privateTempPath("ch111.rtf"));
}

TEST(SafeFileName, KeepsNamesInsideTheFolder) {
    struct Case { const char* name; const char* safe; };
    // Slashes, backslashes, ':' and control characters become '_', leading blanks and dots are
    // dropped, and an empty result gives "file".
    for (const Case& c : std::initializer_list<Case>{
             {"report.pdf", "report.pdf"},
             {"../../x", "_.._x"},
             {"/etc/passwd", "_etc_passwd"},
             {"..", "file"},
             {"", "file"},
             {"a\tb\nc", "a_b_c"},
             {"C:\\temp\\a.txt", "C__temp_a.txt"},
             {"  .hidden", "hidden"},
             {"na\xC3\xAFve.txt", "na\xC3\xAFve.txt"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.safe, safeFileName(c.name));
    }
    // A 305-character name is cut to at most 120 characters while ".docx" stays at the end.
    std::string longName(300, 'a');
    std::string cut = safeFileName(longName + ".docx");
    EXPECT_LE(cut.size(), 120u);
    EXPECT_EQ(".docx", cut.substr(cut.size() - 5));
}
