#pragma once
// The automation value that crosses every late-bound call of the Outlook stand-in: the subset of
// OLE's VARIANT that the target code passes and receives. Strings are UTF-8 (a BSTR at the
// automation boundary of the original), dates are OLE automation dates in local time.
#include <cstdint>
#include <memory>
#include <string>

namespace outlook {

class IDispatchLike;
using DispatchPtr = std::shared_ptr<IDispatchLike>;

// VARTYPE values of the types we carry, so that tables and messages can name them as OLE does.
enum class VarType : uint16_t {
    Empty = 0,
    I4 = 3,
    Date = 7,
    Bstr = 8,
    Dispatch = 9,
    Error = 10,
    Bool = 11,
    // VT_ARRAY | VT_UI1: a SAFEARRAY of bytes, as an automation client passes binary content.
    ByteArray = 0x2011,
};

const char* varTypeName(VarType type);

class Variant {
public:
    Variant() = default;

    static Variant i4(int32_t value);
    static Variant boolean(bool value);
    static Variant bstr(std::string utf8);
    static Variant date(double oleDate);
    static Variant dispatch(DispatchPtr object);
    static Variant byteArray(std::string bytes);
    static Variant error(uint32_t scode);
    // The value an automation client passes for an optional argument it leaves out:
    // VT_ERROR holding DISP_E_PARAMNOTFOUND.
    static Variant missing();

    VarType type() const { return type_; }
    bool isEmpty() const { return type_ == VarType::Empty; }
    // True for the "missing parameter" value. Callers that pass the status as a plain 32-bit
    // integer (VT_I4 0x80020004) mean the same, so that form counts as missing too.
    bool isMissing() const;

    // Typed access. A value of another type throws AutomationError(DISP_E_TYPEMISMATCH);
    // asI4 and asBool also take the other of the two (VARIANT_TRUE is -1).
    int32_t asI4() const;
    bool asBool() const;
    const std::string& asBstr() const;
    const std::string& asByteArray() const;
    double asDate() const;
    const DispatchPtr& asDispatch() const;
    uint32_t asError() const;

    bool operator==(const Variant& other) const;

private:
    VarType type_ = VarType::Empty;
    int32_t int_ = 0;  // I4, Bool (0 or 1), Error (the SCODE's bits)
    double date_ = 0;
    std::string text_;  // Bstr, ByteArray
    DispatchPtr object_;
};

// Debugging and error texts: "I4 5", "BSTR \"x\"", "DATE 39522.25", "EMPTY" ...
std::string describe(const Variant& value);

}  // namespace outlook
