#pragma once
// Where each late-bound property of an item lands in MAPI: per item class, the DISPID the target
// code writes, its automation type, and the MAPI property (a tag, or a named property by its
// property set and LID or name) where Outlook keeps that datum for that class, after MS-OXPROPS,
// MS-OXOMSG, MS-OXOCAL, MS-OXOTASK, MS-OXOJRNL and MS-OXOCNTC. Companion rows name the
// properties Outlook keeps in step with the datum (mirrors) or computes from it (derived), so
// that each item shows as the item it is. docs/outlook-dispids.md is rendered from this table.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/outlook/dispatch.h"
#include "platform/outlook/variant.h"

namespace outlook {

struct Guid {
    uint32_t data1;
    uint16_t data2, data3;
    uint8_t data4[8];
    bool operator==(const Guid&) const = default;
};

std::string toString(const Guid& guid);  // "{00062002-0000-0000-C000-000000000046}"

// Property sets of the named properties we use. MS-OXPROPS 1.3.2.
namespace psetid {
inline constexpr Guid kAppointment{0x00062002, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid kTask{0x00062003, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid kAddress{0x00062004, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid kCommon{0x00062008, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid kLog{0x0006200A, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid kPublicStrings{0x00020329, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
}  // namespace psetid

// Property types (MS-OXCDATA 2.11.1).
enum class PropType : uint16_t {
    Int32 = 0x0003,
    Double = 0x0005,
    Boolean = 0x000B,
    Unicode = 0x001F,
    Time = 0x0040,
    Binary = 0x0102,
    MultiInt32 = 0x1003,
    MultiUnicode = 0x101F,
};

const char* propTypeName(PropType type);  // "PtypString" ...

// A property of a message: a tag (id < 0x8000), a named property by LID or by name, or the
// message's recipient rows of one recipient type (1 To, 2 Cc, 3 Bcc; MS-OXCMSG 2.2.3.1).
struct PropertyKey {
    enum class Kind : uint8_t { Tag, Lid, Name, Recipients };
    Kind kind;
    uint32_t id;  // tag id, LID, or recipient type
    const Guid* set;
    const char* name;
    PropType type;

    static constexpr PropertyKey tag(uint16_t id, PropType type) {
        return {Kind::Tag, id, nullptr, nullptr, type};
    }
    static constexpr PropertyKey lid(const Guid& set, uint32_t lid, PropType type) {
        return {Kind::Lid, lid, &set, nullptr, type};
    }
    static constexpr PropertyKey named(const Guid& set, const char* name, PropType type) {
        return {Kind::Name, 0, &set, name, type};
    }
    static constexpr PropertyKey recipients(uint32_t recipientType) {
        return {Kind::Recipients, recipientType, nullptr, nullptr, PropType::Unicode};
    }
};

// "0x0037 PtypString", "PSETID_Appointment 0x8208 PtypString", "PS_PUBLIC_STRINGS \"Keywords\"
// PtypMultipleString", "recipients (To)".
std::string describe(const PropertyKey& key);

// Item classes by message class: message "IPM.Note" and "IPM.Post", appointment
// "IPM.Appointment", task "IPM.Task", journal entry "IPM.Activity", contact "IPM.Contact".
enum class ItemClass : uint8_t {
    Message = 1,
    Appointment = 2,
    Task = 4,
    Journal = 8,
    Contact = 16,
};
constexpr uint8_t kAllClasses = 31;
constexpr uint8_t kNonMailClasses = 30;

const char* itemClassName(ItemClass itemClass);  // "message", "appointment" ...
// The class of a message class; its own suffixes count ("IPM.Note.SMIME" is a message).
// Any other class is handled as a message, as Outlook shows unknown IPM classes as posts.
ItemClass itemClassOf(std::string_view messageClass);

// Value: the datum's home. Mirror: the same value, kept in step. Derived: computed from the
// value (the note says how).
enum class Role : uint8_t { Value, Mirror, Derived };

struct DispidEntry {
    uint8_t classes;  // ItemClass bits the row applies to
    DispId dispid;
    VarType varType;
    Role role;
    PropertyKey key;
    const char* canonical;  // MS-OXPROPS canonical name
    const char* note;
};

// The whole table, in DISPID order per class group.
std::span<const DispidEntry> dispidTable();

// The rows of `dispid` for `itemClass`, Value row first; empty when the class has no such DISPID.
const std::vector<const DispidEntry*>& dispidRows(ItemClass itemClass, DispId dispid);
// The DISPIDs of the table that `itemClass` has, in table order, each once.
const std::vector<DispId>& classDispids(ItemClass itemClass);

// Properties the item of a class gets when it is made, so that Outlook shows it as that kind.
struct ClassDefault {
    uint8_t classes;
    PropertyKey key;
    const char* canonical;
    int32_t number;    // Int32, Boolean
    const char* text;  // Unicode; null otherwise
    const char* note;
};
std::span<const ClassDefault> classDefaults();

// The methods the creators call on item lists, items and attachment lists.
struct MethodEntry {
    const char* object;
    DispId dispid;
    DispatchFlags flags;
    const char* name;
    const char* arguments;
    const char* result;
};
std::span<const MethodEntry> methodTable();

// docs/outlook-dispids.md's generated part: the three tables as Markdown.
std::string dispidTableMarkdown();

}  // namespace outlook
