#pragma once
// HRESULT-style status codes the stand-in raises, with the values Windows and MAPI give them
// (MS-ERREF 2.1, MS-OXCDATA 2.4), so that a status formatted as "0x%08lx" reads as it would there.
#include <cstdint>
#include <string>

namespace outlook::hr {

constexpr uint32_t kOk = 0x00000000;
constexpr uint32_t kFail = 0x80004005;                // E_FAIL
constexpr uint32_t kNotImplemented = 0x80004001;      // E_NOTIMPL
constexpr uint32_t kInvalidArg = 0x80070057;          // E_INVALIDARG
constexpr uint32_t kMemberNotFound = 0x80020003;      // DISP_E_MEMBERNOTFOUND
constexpr uint32_t kParamNotFound = 0x80020004;       // DISP_E_PARAMNOTFOUND
constexpr uint32_t kTypeMismatch = 0x80020005;        // DISP_E_TYPEMISMATCH
constexpr uint32_t kUnknownName = 0x80020006;         // DISP_E_UNKNOWNNAME
constexpr uint32_t kBadIndex = 0x8002000B;            // DISP_E_BADINDEX
constexpr uint32_t kBadParamCount = 0x8002000E;       // DISP_E_BADPARAMCOUNT
constexpr uint32_t kClassString = 0x800401F3;         // CO_E_CLASSSTRING: ProgID not registered
constexpr uint32_t kServerExecFailure = 0x80080005;   // CO_E_SERVER_EXEC_FAILURE
constexpr uint32_t kMapiNotFound = 0x8004010F;        // MAPI_E_NOT_FOUND
constexpr uint32_t kMapiLogonFailed = 0x80040111;     // MAPI_E_LOGON_FAILED
constexpr uint32_t kMapiNetworkError = 0x80040115;    // MAPI_E_NETWORK_ERROR
constexpr uint32_t kMapiDiskError = 0x80040116;       // MAPI_E_DISK_ERROR
constexpr uint32_t kMapiCorruptData = 0x8004011B;     // MAPI_E_CORRUPT_DATA
constexpr uint32_t kMapiNotInitialized = 0x80040605;  // MAPI_E_NOT_INITIALIZED
constexpr uint32_t kMapiCollision = 0x80040604;       // MAPI_E_COLLISION

// "0x80020004" and the like.
std::string hex(uint32_t code);

}  // namespace outlook::hr
