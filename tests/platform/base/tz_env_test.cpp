/*
 * Checks that tzVariable agrees with getenv("TZ") before and after each change that setenv,
 * unsetenv and putenv make, and after a string handed to putenv is written into. At the end the
 * test removes its own variables and puts TZ back as it was.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/base/tz_env.h"

namespace base {
namespace {

std::optional<std::string> fromGetenv() {
    const char* tz = std::getenv("TZ");
    return tz ? std::optional<std::string>(tz) : std::nullopt;
}

std::optional<std::string> fromTzVariable() {
    auto tz = tzVariable();
    return tz ? std::optional<std::string>(std::string(*tz)) : std::nullopt;
}

// Each way the environment changes, one after the other, with a read before and after: the
// remembered entry must never outlive the change that replaced, moved or removed it.
TEST(TzVariable, FollowsEveryChangeOfTheEnvironment) {
    const std::optional<std::string> saved = fromGetenv();
    // putenv keeps this array itself in the environment, so it must be static. Writing byte 3, the
    // first one after "TZ=", later turns the value into "Xsia/Tokyo" with no call.
    static char putTz[] = "TZ=Asia/Tokyo";
    struct Step {
        const char* what;
        void (*change)();
    };
    const Step steps[] = {
        {"unset", [] { unsetenv("TZ"); }},
        {"another added", [] { setenv("OSTRIM_TZ_TEST_A", "1", 1); }},
        {"set while absent", [] { setenv("TZ", "UTC", 1); }},
        {"replaced", [] { setenv("TZ", "Europe/Berlin", 1); }},
        {"same value again", [] { setenv("TZ", "Europe/Berlin", 1); }},
        {"not overwritten", [] { setenv("TZ", "America/New_York", 0); }},
        {"another added after", [] { setenv("OSTRIM_TZ_TEST_B", "2", 1); }},
        {"one before removed", [] { unsetenv("OSTRIM_TZ_TEST_A"); }},
        {"put", [] { putenv(putTz); }},
        {"put string changed", [] { putTz[3] = 'X'; }},
        {"empty", [] { setenv("TZ", "", 1); }},
        {"removed", [] { unsetenv("TZ"); }},
        {"last one removed", [] { unsetenv("OSTRIM_TZ_TEST_B"); }},
        {"set again", [] { setenv("TZ", "Australia/Sydney", 1); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(fromGetenv(), fromTzVariable());
        step.change();
        // A second read checks the entry that the first read remembered.
        EXPECT_EQ(fromGetenv(), fromTzVariable());
        EXPECT_EQ(fromGetenv(), fromTzVariable());
    }
    unsetenv("OSTRIM_TZ_TEST_A");
    unsetenv("OSTRIM_TZ_TEST_B");
    if (saved)
        setenv("TZ", saved->c_str(), 1);
    else
        unsetenv("TZ");
}

}  // namespace
}  // namespace base
