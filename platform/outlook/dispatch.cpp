/*
 * Implements automation objects as member tables. DispatchObject keeps members by DispId, each
 * with a name and a method handler with its argument range, or a getter and setter. invoke() picks
 * the handler for the call flag, checks the argument count and pads missing optional arguments.
 * Every failure throws AutomationError, whose message reads "Type.member: reason (0x…)".
 * callMethod, getProperty and putProperty reject a null object and then call invoke. idOfName
 * turns a name into its DispId.
 */
#include "platform/outlook/dispatch.h"

#include <strings.h>

#include "platform/outlook/hresult.h"

namespace outlook {

std::string hr::hex(uint32_t code) {
    char buf[16];
    // The code as eight lowercase hex digits: 255 gives "0x000000ff".
    std::snprintf(buf, sizeof buf, "0x%08x", unsigned(code));
    return buf;
}

const char* flagsName(DispatchFlags flags) {
    switch (flags) {
        case DispatchFlags::Method:
            return "method call";
        case DispatchFlags::PropertyGet:
            return "property get";
        case DispatchFlags::PropertyPut:
            return "property put";
    }
    // Reached only for a value outside the three enumerators.
    return "call";
}

AutomationError::AutomationError(uint32_t code, const std::string& text)
    : std::runtime_error(text + " (" + hr::hex(code) + ")"), code_(code) {}

namespace {
// Throws kInvalidArg naming the DispId, since a null object has no type name to report.
const DispatchPtr& checked(const DispatchPtr& object, DispId id) {
    if (!object)
        throw AutomationError(hr::kInvalidArg,
                              "call of member " + hr::hex(uint32_t(id)) + " on a null object");
    return object;
}
}  // namespace

Variant callMethod(const DispatchPtr& object, DispId id, std::initializer_list<Variant> args) {
    return checked(object, id)->invoke(id, DispatchFlags::Method, args);
}

Variant getProperty(const DispatchPtr& object, DispId id, std::initializer_list<Variant> args) {
    return checked(object, id)->invoke(id, DispatchFlags::PropertyGet, args);
}

void putProperty(const DispatchPtr& object, DispId id, Variant value) {
    // The single value is passed as a one-element argument list, which invoke requires for a put.
    checked(object, id)
        ->invoke(id, DispatchFlags::PropertyPut, std::span<const Variant>(&value, 1));
}

void DispatchObject::addMethod(DispId id, std::string name, size_t minArgs, size_t maxArgs,
                               Handler handler) {
    // operator[] reuses an existing entry, so registering a method and a property under one id
    // keeps both handlers.
    Member& m = members_[id];
    m.name = std::move(name);
    m.minArgs = minArgs;
    m.maxArgs = maxArgs;
    m.method = std::move(handler);
}

void DispatchObject::addProperty(DispId id, std::string name, Handler getter, Setter setter) {
    Member& m = members_[id];
    m.name = std::move(name);
    m.getter = std::move(getter);
    m.setter = std::move(setter);
}

// Names the member when it is registered and otherwise its id in hex. The function always throws.
void DispatchObject::fail(uint32_t code, DispId id, const std::string& why) const {
    auto it = members_.find(id);
    std::string member = it != members_.end() ? it->second.name : hr::hex(uint32_t(id));
    throw AutomationError(code, typeName_ + "." + member + ": " + why);
}

Variant DispatchObject::invoke(DispId id, DispatchFlags flags, Args args) {
    auto it = members_.find(id);
    if (it == members_.end())
        fail(hr::kMemberNotFound, id, std::string("no such member for a ") + flagsName(flags));
    const Member& m = it->second;
    switch (flags) {
        case DispatchFlags::Method:
            if (m.method) {
                // Example: with minArgs 1 and maxArgs 3, zero or four arguments fail here.
                if (args.size() < m.minArgs || args.size() > m.maxArgs)
                    fail(hr::kBadParamCount, id,
                         std::to_string(args.size()) + " arguments given, " +
                             std::to_string(m.minArgs) + " to " + std::to_string(m.maxArgs) +
                             " taken");
                // An exact count is passed as given. Fewer are copied and padded: one argument a
                // becomes [a, missing, missing].
                if (args.size() == m.maxArgs) return m.method(args);
                std::vector<Variant> full(args.begin(), args.end());
                full.resize(m.maxArgs, Variant::missing());
                return m.method(full);
            }
            // A method call on a member with only a getter falls back to the getter, with the same
            // arguments.
            if (m.getter) return m.getter(args);
            // fail always throws, so control never falls into the next case.
            fail(hr::kMemberNotFound, id, "not a method");
        case DispatchFlags::PropertyGet:
            if (m.getter) return m.getter(args);
            fail(hr::kMemberNotFound, id, m.setter ? "property is write-only" : "not a property");
        case DispatchFlags::PropertyPut:
            if (!m.setter)
                fail(hr::kMemberNotFound, id,
                     m.getter ? "property is read-only" : "not a property");
            if (args.size() != 1)
                fail(hr::kBadParamCount, id, "a property put takes exactly one value");
            m.setter(args[0]);
            return Variant();
    }
    // Reached only for a flag value outside the enumeration.
    fail(hr::kInvalidArg, id, "unknown call flag");
}

DispId DispatchObject::idOfName(std::string_view name) const {
    // Compares without regard to case, and only names of the same length, so "Body" matches "body"
    // but not "BodyFormat". Returns the first match in the iteration order of members_ and
    // otherwise throws kUnknownName.
    for (const auto& [id, m] : members_)
        if (m.name.size() == name.size() &&
            strncasecmp(m.name.data(), name.data(), name.size()) == 0)
            return id;
    throw AutomationError(hr::kUnknownName,
                          typeName_ + " has no member \"" + std::string(name) + "\"");
}

}  // namespace outlook
