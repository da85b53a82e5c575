/*
 * Tests the status API in three parts. Each known code gets its own message, and an unknown code
 * gets a fallback that shows the code in hex. A message is cut to the caller's buffer, and a null
 * buffer gives 0. In throw mode, nsf::lnResult throws error codes but returns warnings and
 * LNNOERROR. The throw-mode test flips a process-wide flag and turns it back off at its end.
 */
#include "platform/notes/api/lnstatus.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Status, EveryErrorHasItsOwnMessage) {
    struct Case { LNSTATUS status; const char* text; };
    for (const Case& c : std::initializer_list<Case>{
             {LNERR_FILE_NOT_FOUND, "File does not exist"},
             {LNERR_NOT_A_DATABASE, "File is not a Notes database"},
             {LNERR_CORRUPT_DATABASE, "Database is damaged and cannot be read"},
             {LNERR_VIEWFOLDER_NOT_FOUND, "View or folder not found"},
             {LNERR_ITEM_NOT_FOUND, "Item not found"},
             {LNWARN_TOO_MUCH_TEXT, "More text remains than one call returns"},
             {0xC0FFEE01, "Unknown error 0xC0FFEE01"},
         }) {
        SCOPED_TRACE(c.text);
        char buffer[512];
        // The return value is the length of the message without its terminator, e.g. 14 for "Item
        // not found".
        EXPECT_EQ(LNINT(std::strlen(c.text)), LNGetErrorMessageText(c.status, buffer, 512, 0));
        EXPECT_STREQ(c.text, buffer);
    }
}

TEST(Status, MessageIsCutToTheBufferWithItsTerminator) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // A size of 5 leaves room for 4 characters plus the terminator, so "Item not found" becomes
    // "Item".
    EXPECT_EQ(4, LNGetErrorMessageText(LNERR_ITEM_NOT_FOUND, buffer, 5));
    EXPECT_STREQ("Item", buffer);
    // The buffer was filled with 'x' beforehand, so an untouched byte at index 5 shows the write
    // stopped inside the 5 given bytes.
    EXPECT_EQ('x', buffer[5]) << "nothing written past the given size";
    EXPECT_EQ(0, LNGetErrorMessageText(LNERR_ITEM_NOT_FOUND, nullptr, 5));
}

TEST(Status, ThrowModeThrowsErrorsButReturnsWarnings) {
    EXPECT_EQ(LNERR_ITEM_NOT_FOUND, nsf::lnResult(LNERR_ITEM_NOT_FOUND));
    LNSetThrowAllErrorsGlobal(true);
    try {
        nsf::lnResult(LNERR_ITEM_NOT_FOUND);
        ADD_FAILURE() << "no exception";
    } catch (LNSTATUS status) {
        EXPECT_EQ(LNERR_ITEM_NOT_FOUND, status);
    }
    EXPECT_EQ(LNWARN_TOO_MUCH_TEXT, nsf::lnResult(LNWARN_TOO_MUCH_TEXT));
    EXPECT_EQ(LNNOERROR, nsf::lnResult(LNNOERROR));
    // The flag is global, so it must be cleared here or every later test in the process would run
    // in throw mode.
    LNSetThrowAllErrorsGlobal(false);
}
