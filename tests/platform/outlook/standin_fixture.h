#pragma once
// Shared by the tests of the automation objects and of the target code: a scratch folder, a
// profile registry file of its own (never the user's), late-bound calls by name, reading the
// written PST back with our reader, and running the readers we did not write.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/tempdir.h"
#include "platform/outlook/dispatch.h"
#include "platform/outlook/dispid_table.h"
#include "platform/outlook/item_properties.h"
#include "platform/outlook/profiles.h"
#include "platform/pst/messaging/pst_store.h"
#include "tests/support/shell.h"

namespace outlook::test {

namespace fs = std::filesystem;

using testsupport::have;
using testsupport::havePypff;
using testsupport::run;

// A scratch folder per test and OSTRIM_MAPI_PROFILES pointing into it.
class StandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = base::privateTempPath(std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        profiles_ = dir_ + "/profiles/mapi-profiles.json";
        ::setenv("OSTRIM_MAPI_PROFILES", profiles_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("OSTRIM_MAPI_PROFILES");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    ProfileRegistry registry() const { return ProfileRegistry(profiles_); }

    std::string dir_;
    std::string profiles_;
};

// Late binding by member name, as a script would call.
inline Variant call(const DispatchPtr& object, std::string_view name,
                    std::initializer_list<Variant> args = {}) {
    return callMethod(object, object->idOfName(name), args);
}
inline Variant get(const DispatchPtr& object, std::string_view name,
                   std::initializer_list<Variant> args = {}) {
    return getProperty(object, object->idOfName(name), args);
}
inline DispatchPtr obj(const Variant& v) { return v.asDispatch(); }

// A property of a saved message by its table key, read with our reader.
inline std::optional<pst::PropValue> readKey(const pst::PstStore& store, const pst::Message& m,
                                             const PropertyKey& key) {
    auto type = pst::PropType(uint16_t(key.type));
    std::optional<pst::PropTag> tag;
    if (key.kind == PropertyKey::Kind::Tag) tag = pst::PropTag(uint16_t(key.id), type);
    else if (key.kind == PropertyKey::Kind::Lid)
        tag = store.findNamedProperty(pst::NamedPropKey::number(toPstGuid(*key.set), key.id), type);
    else if (key.kind == PropertyKey::Kind::Name)
        tag = store.findNamedProperty(pst::NamedPropKey::string(toPstGuid(*key.set), key.name), type);
    return tag ? m.get(*tag) : std::nullopt;
}

}  // namespace outlook::test
