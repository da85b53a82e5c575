#include "platform/outlook/dispatch.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/outlook/hresult.h"
#include "platform/outlook/object_registry.h"

using namespace outlook;

namespace {

uint32_t codeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const AutomationError& e) {
        return e.code();
    }
    return hr::kOk;
}

// A small object with one member of each kind.
class Sample : public DispatchObject {
public:
    Sample() : DispatchObject("Sample") {
        addMethod(0x4, "Add", 1, 3, [this](Args a) {
            lastArgs.assign(a.begin(), a.end());
            return Variant::i4(int32_t(a.size()));
        });
        addProperty(
            0x0, "Name", [this](Args) { return Variant::bstr(name); },
            [this](const Variant& v) { name = v.asBstr(); });
        addProperty(0x50, "Count", [](Args) { return Variant::i4(3); });
        addProperty(0x51, "Item", [](Args a) { return Variant::i4(a[0].asI4() * 10); });
        addProperty(0x52, "Secret", nullptr, [](const Variant&) {});
    }
    std::string name = "first";
    std::vector<Variant> lastArgs;
};

}  // namespace

TEST(Variant, TypedAccessConvertsOnlyBetweenIntegerAndBoolean) {
    EXPECT_EQ(7, Variant::i4(7).asI4());
    EXPECT_EQ(-1, Variant::boolean(true).asI4());
    EXPECT_TRUE(Variant::i4(2).asBool());
    EXPECT_FALSE(Variant::i4(0).asBool());
    EXPECT_EQ("x\xC3\xA9", Variant::bstr("x\xC3\xA9").asBstr());
    EXPECT_EQ(39522.25, Variant::date(39522.25).asDate());

    struct Case {
        const char* what;
        std::function<void()> call;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"BSTR as I4", [] { Variant::bstr("1").asI4(); }},
             {"DATE as BSTR", [] { Variant::date(1).asBstr(); }},
             {"EMPTY as BSTR", [] { Variant().asBstr(); }},
             {"I4 as DATE", [] { Variant::i4(1).asDate(); }},
             {"EMPTY as DISPATCH", [] { Variant().asDispatch(); }},
             {"missing as BOOL", [] { Variant::missing().asBool(); }},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hr::kTypeMismatch, codeOf(c.call));
    }
}

TEST(Variant, MissingParameterInBothForms) {
    struct Case {
        const char* what;
        Variant value;
        bool missing;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"VT_ERROR DISP_E_PARAMNOTFOUND", Variant::missing(), true},
             {"I4 0x80020004", Variant::i4(int32_t(0x80020004u)), true},
             {"other error", Variant::error(hr::kFail), false},
             {"empty", Variant(), false},
             {"I4 0", Variant::i4(0), false},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.missing, c.value.isMissing());
    }
    EXPECT_EQ(hr::kParamNotFound, Variant::missing().asError());
}

TEST(DispatchObject, ChecksFlagsAndArgumentCounts) {
    auto object = std::make_shared<Sample>();
    DispatchPtr p = object;
    struct Case {
        const char* what;
        std::function<void()> call;
        uint32_t code;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"unknown member", [&] { getProperty(p, 0x99); }, hr::kMemberNotFound},
             {"method without arguments", [&] { callMethod(p, 0x4); }, hr::kBadParamCount},
             {"method with too many",
              [&] {
                  callMethod(p, 0x4, {Variant(), Variant(), Variant(), Variant()});
              },
              hr::kBadParamCount},
             {"put on read-only", [&] { putProperty(p, 0x50, Variant::i4(1)); },
              hr::kMemberNotFound},
             {"get of write-only", [&] { getProperty(p, 0x52); }, hr::kMemberNotFound},
             {"get of a method", [&] { getProperty(p, 0x4); }, hr::kMemberNotFound},
             {"put of wrong type", [&] { putProperty(p, 0x0, Variant::i4(1)); }, hr::kTypeMismatch},
             {"null object", [] { getProperty(nullptr, 0x0); }, hr::kInvalidArg},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.code, codeOf(c.call));
    }
    EXPECT_EQ("first", object->name);
}

TEST(DispatchObject, FillsLeftOutArgumentsAndReadsProperties) {
    auto object = std::make_shared<Sample>();
    DispatchPtr p = object;
    EXPECT_EQ(Variant::i4(3), callMethod(p, 0x4, {Variant::bstr("IPM.Note")}));
    ASSERT_EQ(3u, object->lastArgs.size());
    EXPECT_EQ("IPM.Note", object->lastArgs[0].asBstr());
    EXPECT_TRUE(object->lastArgs[1].isMissing());
    EXPECT_TRUE(object->lastArgs[2].isMissing());

    putProperty(p, 0x0, Variant::bstr("Inbox"));
    EXPECT_EQ("Inbox", getProperty(p, 0x0).asBstr());
    // A readable property called with the method flag is read, as OLE allows for Item(i).
    EXPECT_EQ(20, p->invoke(0x51, DispatchFlags::Method, std::vector{Variant::i4(2)}).asI4());
    EXPECT_EQ(0x51, p->idOfName("item"));
    EXPECT_EQ(hr::kUnknownName, codeOf([&] { p->idOfName("Itemz"); }));
}

TEST(DispatchObject, ErrorTextNamesTheObjectAndMember) {
    DispatchPtr p = std::make_shared<Sample>();
    try {
        putProperty(p, 0x50, Variant::i4(1));
        FAIL();
    } catch (const AutomationError& e) {
        EXPECT_STREQ("Sample.Count: property is read-only (0x80020003)", e.what());
    }
}

TEST(ClassRegistry, CreationStatusForTheCallersMessage) {
    ClassRegistry registry;
    registry.add("Outlook.Application", [] { return std::make_shared<Sample>(); });
    registry.add("Redemption.RDOSession", []() -> DispatchPtr {
        throw AutomationError(hr::kMapiNotInitialized, "MAPI is not initialised");
    });
    registry.add("Broken.Component", []() -> DispatchPtr { throw std::runtime_error("boom"); });
    registry.add("Null.Component", [] { return DispatchPtr(); });

    struct Case {
        const char* progId;
        uint32_t status;
        const char* message;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"Outlook.Application", hr::kOk, nullptr},
             {"outlook.application", hr::kOk, nullptr},
             {"Word.Application", hr::kClassString, "CreateDispatch() failed w/error 0x800401f3"},
             {"Redemption.RDOSession", hr::kMapiNotInitialized,
              "CreateDispatch() failed w/error 0x80040605"},
             {"Broken.Component", hr::kServerExecFailure,
              "CreateDispatch() failed w/error 0x80080005"},
             {"Null.Component", hr::kServerExecFailure, nullptr},
         }) {
        SCOPED_TRACE(c.progId);
        uint32_t status = 12345;
        DispatchPtr object = registry.create(c.progId, status);
        EXPECT_EQ(c.status, status);
        EXPECT_EQ(c.status == hr::kOk, object != nullptr);
        if (c.message) {
            char text[80];
            std::snprintf(text, sizeof text, "CreateDispatch() failed w/error 0x%08lx",
                          static_cast<unsigned long>(status));
            EXPECT_STREQ(c.message, text);
        }
    }
}

TEST(ClassRegistry, ScopedClassRestoresWhatWasRegistered) {
    ClassRegistry registry;
    int made = 0;
    registry.add("Outlook.Application", [&] {
        ++made;
        return std::make_shared<Sample>();
    });
    uint32_t status = 0;
    {
        ScopedClass missing(registry, "OUTLOOK.APPLICATION", nullptr);
        EXPECT_FALSE(registry.contains("Outlook.Application"));
        EXPECT_EQ(nullptr, registry.create("Outlook.Application", status));
        EXPECT_EQ(hr::kClassString, status);
        ScopedClass fresh(registry, "Redemption.RDOSession",
                          [] { return std::make_shared<Sample>(); });
        EXPECT_TRUE(registry.contains("Redemption.RDOSession"));
    }
    EXPECT_FALSE(registry.contains("Redemption.RDOSession"));
    EXPECT_NE(nullptr, registry.create("Outlook.Application", status));
    EXPECT_EQ(1, made);
}
