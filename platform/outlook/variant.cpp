/*
 * Implements the tagged automation value. Each factory sets type_ and exactly one payload field:
 * int_ for I4, Bool and Error, text_ for Bstr and ByteArray, date_ for Date and object_ for
 * Dispatch. The typed accessors check type_ and otherwise throw a type-mismatch AutomationError
 * whose text is built by describe. varTypeName and describe render types and values for such error
 * texts.
 */
#include "platform/outlook/variant.h"

#include <cstdio>

#include "platform/outlook/dispatch.h"
#include "platform/outlook/hresult.h"

namespace outlook {

const char* varTypeName(VarType type) {
    switch (type) {
        case VarType::Empty:
            return "EMPTY";
        case VarType::I4:
            return "I4";
        case VarType::Date:
            return "DATE";
        case VarType::Bstr:
            return "BSTR";
        case VarType::Dispatch:
            return "DISPATCH";
        case VarType::Error:
            return "ERROR";
        case VarType::Bool:
            return "BOOL";
        case VarType::ByteArray:
            return "ARRAY UI1";
    }
    // Reached only for a VarType value outside the enumerators, for example one cast from a raw
    // number.
    return "?";
}

Variant Variant::i4(int32_t value) {
    Variant v;
    v.type_ = VarType::I4;
    v.int_ = value;
    return v;
}

Variant Variant::boolean(bool value) {
    Variant v;
    v.type_ = VarType::Bool;
    // Stored as 1 rather than -1. asI4 converts it to -1 (VARIANT_TRUE) on the way out.
    v.int_ = value ? 1 : 0;
    return v;
}

Variant Variant::bstr(std::string utf8) {
    Variant v;
    v.type_ = VarType::Bstr;
    v.text_ = std::move(utf8);
    return v;
}

Variant Variant::byteArray(std::string bytes) {
    Variant v;
    v.type_ = VarType::ByteArray;
    v.text_ = std::move(bytes);
    return v;
}

Variant Variant::date(double oleDate) {
    Variant v;
    v.type_ = VarType::Date;
    v.date_ = oleDate;
    return v;
}

Variant Variant::dispatch(DispatchPtr object) {
    Variant v;
    v.type_ = VarType::Dispatch;
    v.object_ = std::move(object);
    return v;
}

Variant Variant::error(uint32_t scode) {
    Variant v;
    v.type_ = VarType::Error;
    // The SCODE's bits go into the signed field unchanged. asError and isMissing cast them back,
    // so a code with the top bit set round-trips exactly.
    v.int_ = int32_t(scode);
    return v;
}

Variant Variant::missing() {
    return error(hr::kParamNotFound);
}

bool Variant::isMissing() const {
    // Comparing the bits as uint32_t lets an I4 whose signed value has the same bit pattern count
    // as missing too.
    return (type_ == VarType::Error || type_ == VarType::I4) &&
           uint32_t(int_) == hr::kParamNotFound;
}

namespace {
// [[noreturn]] lets the accessors below end after this call without a return statement.
[[noreturn]] void mismatch(const Variant& v, VarType wanted) {
    throw AutomationError(hr::kTypeMismatch, std::string("type mismatch: ") + varTypeName(wanted) +
                                                 " expected, got " + describe(v));
}
}  // namespace

int32_t Variant::asI4() const {
    if (type_ == VarType::I4) return int_;
    // A Bool read as I4 gives -1 for true and 0 for false.
    if (type_ == VarType::Bool) return int_ ? -1 : 0;
    mismatch(*this, VarType::I4);
}

bool Variant::asBool() const {
    // Any nonzero I4 counts as true, so I4 5 reads as true.
    if (type_ == VarType::Bool || type_ == VarType::I4) return int_ != 0;
    mismatch(*this, VarType::Bool);
}

const std::string& Variant::asBstr() const {
    if (type_ != VarType::Bstr) mismatch(*this, VarType::Bstr);
    return text_;
}

const std::string& Variant::asByteArray() const {
    if (type_ != VarType::ByteArray) mismatch(*this, VarType::ByteArray);
    return text_;
}

double Variant::asDate() const {
    if (type_ != VarType::Date) mismatch(*this, VarType::Date);
    return date_;
}

const DispatchPtr& Variant::asDispatch() const {
    if (type_ != VarType::Dispatch) mismatch(*this, VarType::Dispatch);
    return object_;
}

uint32_t Variant::asError() const {
    if (type_ != VarType::Error) mismatch(*this, VarType::Error);
    return uint32_t(int_);
}

bool Variant::operator==(const Variant& other) const {
    // Equality needs the same type. I4 -1 and Bool true are therefore unequal, although asI4 and
    // asBool convert between them.
    if (type_ != other.type_) return false;
    switch (type_) {
        case VarType::Empty:
            return true;
        case VarType::I4:
        case VarType::Bool:
        case VarType::Error:
            return int_ == other.int_;
        case VarType::Date:
            return date_ == other.date_;
        case VarType::Bstr:
        case VarType::ByteArray:
            return text_ == other.text_;
        case VarType::Dispatch:
            // Dispatch values compare by pointer identity, not by the objects' contents.
            return object_ == other.object_;
    }
    return false;
}

std::string describe(const Variant& v) {
    char buf[64];
    switch (v.type()) {
        case VarType::Empty:
            return "EMPTY";
        case VarType::I4:
            return "I4 " + std::to_string(v.asI4());
        case VarType::Bool:
            return v.asBool() ? "BOOL true" : "BOOL false";
        case VarType::Error:
            return "ERROR " + hr::hex(v.asError());
        case VarType::Date:
            // %.17g prints enough digits to restore the double exactly, and a short value stays
            // short, as in "DATE 39522.25".
            std::snprintf(buf, sizeof buf, "DATE %.17g", v.asDate());
            return buf;
        case VarType::Bstr: {
            std::string s = v.asBstr();
            // A text longer than 40 bytes is cut to its first 40 bytes and marked with "...". The
            // cut counts bytes, not characters.
            if (s.size() > 40) s = s.substr(0, 40) + "...";
            return "BSTR \"" + s + "\"";
        }
        case VarType::Dispatch:
            return v.asDispatch() ? "DISPATCH " + v.asDispatch()->typeName() : "DISPATCH null";
        case VarType::ByteArray:
            return "ARRAY UI1 of " + std::to_string(v.asByteArray().size()) + " bytes";
    }
    return "?";
}

}  // namespace outlook
