#pragma once
// Late binding as the target code uses it: objects called by dispatch identifier with a flag
// that says method, property get or property put, and errors that carry an HRESULT-style code.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/outlook/variant.h"

namespace outlook {

using DispId = int32_t;

// The DISPATCH_* flag of a call. A property get on a method-less member and a method call on a
// property are told apart, as IDispatch::Invoke does.
enum class DispatchFlags : uint8_t { Method = 1, PropertyGet = 2, PropertyPut = 4 };

const char* flagsName(DispatchFlags flags);

// A failed automation call: an HRESULT-style code and a text that says what failed and why.
class AutomationError : public std::runtime_error {
public:
    AutomationError(uint32_t code, const std::string& text);
    uint32_t code() const { return code_; }

private:
    uint32_t code_;
};

// An object reached by late binding. Arguments are in call order (first argument first), not
// reversed as in DISPPARAMS. A property put takes the new value as its last argument.
class IDispatchLike {
public:
    virtual ~IDispatchLike() = default;
    virtual Variant invoke(DispId id, DispatchFlags flags, std::span<const Variant> args) = 0;
    // The member's DISPID by name (case-insensitive, as GetIDsOfNames); throws
    // AutomationError(DISP_E_UNKNOWNNAME).
    virtual DispId idOfName(std::string_view name) const = 0;
    // Name of the object's class for error texts ("RDOFolder").
    virtual std::string typeName() const = 0;
};

// Convenience calls on a dispatch pointer; a null pointer throws AutomationError(E_INVALIDARG).
Variant callMethod(const DispatchPtr& object, DispId id, std::initializer_list<Variant> args = {});
Variant getProperty(const DispatchPtr& object, DispId id, std::initializer_list<Variant> args = {});
void putProperty(const DispatchPtr& object, DispId id, Variant value);

// Base of the stand-in's objects: members registered with their DISPID and name; invoke checks
// the flag and the argument count before it calls the member.
class DispatchObject : public IDispatchLike {
public:
    using Args = std::span<const Variant>;
    using Handler = std::function<Variant(Args)>;
    using Setter = std::function<void(const Variant&)>;

    explicit DispatchObject(std::string typeName) : typeName_(std::move(typeName)) {}

    Variant invoke(DispId id, DispatchFlags flags, Args args) override;
    DispId idOfName(std::string_view name) const override;
    std::string typeName() const override { return typeName_; }

protected:
    // A method taking between minArgs and maxArgs arguments; missing trailing optional ones
    // reach the handler as Variant::missing().
    void addMethod(DispId id, std::string name, size_t minArgs, size_t maxArgs, Handler handler);
    // A property; a null getter or setter makes it write-only or read-only. A getter may take
    // index arguments (Item(i)); the flag Method on a readable property reads it, as OLE allows.
    void addProperty(DispId id, std::string name, Handler getter, Setter setter = nullptr);
    bool hasMember(DispId id) const { return members_.count(id) != 0; }

private:
    struct Member {
        std::string name;
        size_t minArgs = 0, maxArgs = 0;
        Handler method;
        Handler getter;
        Setter setter;
    };
    [[noreturn]] void fail(uint32_t code, DispId id, const std::string& why) const;

    std::string typeName_;
    std::map<DispId, Member> members_;
};

}  // namespace outlook
