#include "platform/outlook/dispid_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

using namespace outlook;

namespace {

constexpr ItemClass kClasses[] = {ItemClass::Message, ItemClass::Appointment, ItemClass::Task,
                                  ItemClass::Journal, ItemClass::Contact};

struct Use {
    DispId dispid;
    VarType type;
};

// What the item creators and the mail transfer write, per class, with the type they pass.
std::map<ItemClass, std::vector<Use>> writtenByCallers() {
    std::vector<Use> common = {{0x0, VarType::Bstr},  {0x32, VarType::Bstr}, {0x34, VarType::Bstr},
                               {0x40, VarType::Bstr}, {0xB, VarType::Bstr},  {0x45, VarType::Bstr},
                               {0xD, VarType::Bstr},  {0x41, VarType::Bool}};
    std::map<ItemClass, std::vector<Use>> uses;
    for (ItemClass c : kClasses) uses[c] = common;
    auto add = [&](ItemClass c, std::initializer_list<Use> more) {
        uses[c].insert(uses[c].end(), more);
    };
    add(ItemClass::Message, {{0x31, VarType::Bstr},
                             {0x35, VarType::Bstr},
                             {0x36, VarType::Bstr},
                             {0x37, VarType::Bstr},
                             {0x38, VarType::Date},
                             {0x39, VarType::Date},
                             {0x42, VarType::Bstr},
                             {0x43, VarType::Bstr}});
    add(ItemClass::Appointment,
        {{0x60040049, VarType::Bstr}, {0x60040042, VarType::Date}, {0x6004000A, VarType::Date}});
    add(ItemClass::Task, {{0x60040020, VarType::Date}, {0x60040011, VarType::Date}});
    add(ItemClass::Journal,
        {{0x29, VarType::Date}, {0x6004000D, VarType::Date}, {0x16, VarType::Date}});
    for (DispId id : {0x6004002D, 0x60040077, 0x6004004D, 0x60040096, 0x60040083, 0x600400CA,
                      0x600400C6, 0x60040086, 0x600400BA, 0x60040035, 0x60040043, 0x6004003B,
                      0x6004000A, 0x60040098, 0x6004001A, 0x6004006B, 0x60040033, 0x60040094,
                      0x60040004, 0x600400D8, 0x600400C4, 0x60040024, 0x60040018, 0x6004000E,
                      0x60040016, 0x60040012, 0x60040010, 0x600400B0, 0x600400A6, 0x600400AE,
                      0x600400AA, 0x600400A8, 0x60040051, 0x6004009E, 0x6004005D, 0x6004000C})
        add(ItemClass::Contact, {{id, VarType::Bstr}});
    return uses;
}

std::string hex(DispId id) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", unsigned(id));
    return buf;
}

}  // namespace

TEST(DispidTable, EveryWrittenDispidHasOneHomeOfTheCallersType) {
    for (const auto& [itemClass, uses] : writtenByCallers()) {
        for (const Use& use : uses) {
            SCOPED_TRACE(std::string(itemClassName(itemClass)) + " " + hex(use.dispid));
            std::vector<const DispidEntry*> rows = dispidRows(itemClass, use.dispid);
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(Role::Value, rows.front()->role);
            size_t values = 0;
            for (const DispidEntry* row : rows) {
                values += row->role == Role::Value;
                EXPECT_EQ(use.type, row->varType);
            }
            EXPECT_EQ(1u, values);
            // A date lands in a time property; a text never does.
            bool timeHome = rows.front()->key.type == PropType::Time;
            EXPECT_EQ(use.type == VarType::Date, timeHome);
        }
    }
}

TEST(DispidTable, NoTwoDataShareAProperty) {
    // Within a class, a property is the home or mirror of one DISPID only, or a later write
    // would silently overwrite an earlier datum. Derived values may have several sources
    // (a duration from start and end).
    for (ItemClass c : kClasses) {
        std::map<std::tuple<int, uint32_t, std::string>, DispId> owner;
        for (const DispidEntry& e : dispidTable()) {
            if (!(e.classes & uint8_t(c)) || e.role == Role::Derived) continue;
            std::string set = e.key.set ? toString(*e.key.set) : "";
            if (e.key.name) set += e.key.name;
            auto key = std::make_tuple(int(e.key.kind), e.key.id, set);
            auto [it, fresh] = owner.emplace(key, e.dispid);
            EXPECT_TRUE(fresh || it->second == e.dispid)
                << itemClassName(c) << ": " << describe(e.key) << " is written by "
                << hex(it->second) << " and " << hex(e.dispid);
        }
    }
}

TEST(DispidTable, KeysAreWellFormed) {
    for (const DispidEntry& e : dispidTable()) {
        SCOPED_TRACE(std::string(e.canonical) + " " + hex(e.dispid));
        EXPECT_NE(0, e.classes);
        EXPECT_NE(nullptr, e.note);
        std::string canonical = e.canonical;
        switch (e.key.kind) {
            case PropertyKey::Kind::Tag:
                EXPECT_LT(e.key.id, 0x8000u);
                EXPECT_EQ(0u, canonical.rfind("PidTag", 0));
                break;
            case PropertyKey::Kind::Lid:
                EXPECT_GE(e.key.id, 0x8000u);
                EXPECT_NE(nullptr, e.key.set);
                EXPECT_EQ(0u, canonical.rfind("PidLid", 0));
                break;
            case PropertyKey::Kind::Name:
                EXPECT_NE(nullptr, e.key.name);
                EXPECT_EQ(0u, canonical.rfind("PidName", 0));
                break;
            case PropertyKey::Kind::Recipients:
                EXPECT_TRUE(e.key.id >= 1 && e.key.id <= 3);
                break;
        }
    }
}

TEST(DispidTable, ItemClassFromMessageClass) {
    struct Case {
        const char* messageClass;
        ItemClass itemClass;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"IPM.Note", ItemClass::Message},
             {"IPM.Post", ItemClass::Message},
             {"IPM.Note.SMIME", ItemClass::Message},
             {"IPM.Appointment", ItemClass::Appointment},
             {"ipm.appointment", ItemClass::Appointment},
             {"IPM.Appointment.Custom", ItemClass::Appointment},
             {"IPM.AppointmentX", ItemClass::Message},
             {"IPM.Task", ItemClass::Task},
             {"IPM.Activity", ItemClass::Journal},
             {"IPM.Contact", ItemClass::Contact},
             {"IPM", ItemClass::Message},
             {"", ItemClass::Message},
         }) {
        SCOPED_TRACE(c.messageClass);
        EXPECT_EQ(c.itemClass, itemClassOf(c.messageClass));
    }
}

// docs/outlook-dispids.md holds the rendered table between two marker lines. Run with
// OSTRIM_UPDATE_DOCS=1 to rewrite that part after changing the table.
TEST(DispidTable, DocumentationShowsTheTable) {
    const std::string path = std::string(OSTRIM_SOURCE_DIR) + "/docs/outlook-dispids.md";
    const std::string begin = "<!-- table: generated from platform/outlook/dispid_table.cpp -->\n";
    const std::string end = "<!-- end of table -->\n";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();
    std::string doc = text.str();
    size_t b = doc.find(begin), e = doc.find(end);
    ASSERT_NE(std::string::npos, b);
    ASSERT_NE(std::string::npos, e);
    ASSERT_LT(b, e);
    std::string rendered = "\n" + dispidTableMarkdown() + "\n";
    std::string shown = doc.substr(b + begin.size(), e - b - begin.size());
    if (shown != rendered && std::getenv("OSTRIM_UPDATE_DOCS")) {
        doc.replace(b + begin.size(), e - b - begin.size(), rendered);
        std::ofstream(path) << doc;
        shown = rendered;
    }
    EXPECT_EQ(rendered, shown) << "run with OSTRIM_UPDATE_DOCS=1 to update " << path;
    for (const DispidEntry& entry : dispidTable())
        EXPECT_NE(std::string::npos, doc.find("| " + hex(entry.dispid) + " |"))
            << hex(entry.dispid);
}
