/*
 * Plays the server side of an NTLM handshake for the test server. challenge() takes a base64
 * NEGOTIATE message and answers with a base64 CHALLENGE that carries a fresh random server
 * challenge and the domain's target info. authenticate() then checks the AUTHENTICATE message's
 * user and NTLMv2 proof against the expected credentials. The two calls share serverChallenge_ and
 * challenged_, so authenticate() only succeeds after a challenge() call and is allowed one attempt
 * per challenge.
 */
#include "tests/support/ews/ntlm_server.h"

#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>
#include <vector>

#include "platform/outlook/ews/ews_xml.h"

namespace ewstest {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};

// NegotiateFlags of MS-NLMP 2.2.2.5.
constexpr uint32_t kUnicode = 0x00000001;
constexpr uint32_t kRequestTarget = 0x00000004;
constexpr uint32_t kNtlm = 0x00000200;
constexpr uint32_t kAlwaysSign = 0x00008000;
constexpr uint32_t kTargetTypeDomain = 0x00010000;
constexpr uint32_t kExtendedSessionSecurity = 0x00080000;
constexpr uint32_t kTargetInfo = 0x00800000;

// Returns 0 when fewer than four bytes remain, so reading a field of a truncated message yields
// zero instead of reading past the buffer.
uint32_t le32(const Bytes& b, size_t at) {
    return at + 4 > b.size() ? 0
                             : uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 |
                                   uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const Bytes& b, size_t at) {
    return at + 2 > b.size() ? 0 : uint16_t(b[at] | b[at + 1] << 8);
}
void put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Widens each byte to a code unit with a zero high byte, so only ASCII round-trips; ascii() below
// keeps each pair's low byte and drops a trailing odd byte.
Bytes utf16le(const std::string& ascii) {
    Bytes out;
    for (char c : ascii) put16(out, uint8_t(c));
    return out;
}
std::string ascii(const Bytes& utf16) {
    std::string out;
    for (size_t i = 0; i + 1 < utf16.size(); i += 2) out += char(utf16[i]);
    return out;
}
std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The payload a field (Len, MaxLen, Offset at `at`) points to; empty when it points outside.
Bytes field(const Bytes& message, size_t at) {
    // Reads Len at `at` and Offset at `at + 4`, skipping MaxLen. The sum is taken in size_t so it
    // cannot wrap: Len 10 at Offset 80 in an 85-byte message gives an empty payload.
    uint16_t len = le16(message, at);
    uint32_t offset = le32(message, at + 4);
    if (size_t(offset) + len > message.size()) return {};
    return Bytes(message.begin() + offset, message.begin() + offset + len);
}

// MD4 (RFC 1320): the NT hash of a password. OpenSSL 3 keeps MD4 in its legacy provider only.
Bytes md4(const Bytes& input) {
    auto f = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); };
    auto g = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); };
    auto h = [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; };
    auto rotl = [](uint32_t v, int s) { return (v << s) | (v >> (32 - s)); };
    Bytes m = input;
    uint64_t bits = uint64_t(input.size()) * 8;
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    for (int i = 0; i < 8; ++i) m.push_back(uint8_t(bits >> (8 * i)));
    uint32_t a0 = 0x67452301, b0 = 0xefcdab89, c0 = 0x98badcfe, d0 = 0x10325476;
    for (size_t block = 0; block < m.size(); block += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i) x[i] = le32(m, block + size_t(i) * 4);
        uint32_t a = a0, b = b0, c = c0, d = d0;
        static const int r1[4] = {3, 7, 11, 19}, r2[4] = {3, 5, 9, 13}, r3[4] = {3, 9, 11, 15};
        for (int i = 0; i < 16; ++i) {
            uint32_t t = rotl(a + f(b, c, d) + x[i], r1[i % 4]);
            a = d, d = c, c = b, b = t;
        }
        for (int i = 0; i < 16; ++i) {
            // Round two walks the words column by column: i = 1 reads x[4] and i = 4 reads x[1].
            int k = (i % 4) * 4 + i / 4;
            uint32_t t = rotl(a + g(b, c, d) + x[k] + 0x5a827999, r2[i % 4]);
            a = d, d = c, c = b, b = t;
        }
        static const int order[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
        for (int i = 0; i < 16; ++i) {
            uint32_t t = rotl(a + h(b, c, d) + x[order[i]] + 0x6ed9eba1, r3[i % 4]);
            a = d, d = c, c = b, b = t;
        }
        a0 += a, b0 += b, c0 += c, d0 += d;
    }
    Bytes out;
    for (uint32_t v : {a0, b0, c0, d0}) put32(out, v);
    return out;
}

Bytes hmacMd5(const Bytes& key, const Bytes& data) {
    unsigned char out[16];
    unsigned int len = 0;
    HMAC(EVP_md5(), key.data(), int(key.size()), data.data(), data.size(), out, &len);
    return Bytes(out, out + len);
}

// Requiring 12 bytes and the signature lets callers read the message type at offset 8 without
// another length check.
bool decode(const std::string& text, Bytes& out) {
    base::Bytes b;
    if (!outlook::ews::decodeBase64(text, b) || b.size() < 12 ||
        std::memcmp(b.data(), kSignature, 8) != 0)
        return false;
    out.assign(b.begin(), b.end());
    return true;
}

}  // namespace

NtlmServer::NtlmServer(std::string domain) : domain_(std::move(domain)) {}

std::optional<std::string> NtlmServer::challenge(const std::string& negotiate) {
    Bytes in;
    // Only message type 1 (NEGOTIATE) is accepted. Each call draws a new challenge, replacing any
    // earlier one.
    if (!decode(negotiate, in) || le32(in, 8) != 1) return std::nullopt;
    RAND_bytes(serverChallenge_.data(), int(serverChallenge_.size()));
    challenged_ = true;
    // AV pairs (MS-NLMP 2.2.2.1): MsvAvNbDomainName, MsvAvNbComputerName, MsvAvEOL.
    Bytes info;
    // Each AV pair is an id, its value's length in bytes and the UTF-16LE value; the put32(0)
    // after the loop is the terminating pair with id 0 and length 0.
    for (auto [id, value] : {std::pair<uint16_t, std::string>{2, domain_}, {1, "EWS"}}) {
        Bytes v = utf16le(value);
        put16(info, id);
        put16(info, uint16_t(v.size()));
        info.insert(info.end(), v.begin(), v.end());
    }
    put32(info, 0);
    Bytes target = utf16le(domain_);
    Bytes out(kSignature, kSignature + 8);
    put32(out, 2);
    // 8 signature + 4 type + 8 target-name field + 4 flags + 8 challenge + 8 reserved + 8
    // target-info field = 48. The target name starts at 48 and the target info follows it: for
    // domain "CORP", 8 bytes of name put the info at 56.
    const uint32_t headerSize = 48;
    put16(out, uint16_t(target.size()));
    put16(out, uint16_t(target.size()));
    put32(out, headerSize);
    put32(out, kUnicode | kRequestTarget | kNtlm | kAlwaysSign | kTargetTypeDomain |
                   kExtendedSessionSecurity | kTargetInfo);
    out.insert(out.end(), serverChallenge_.begin(), serverChallenge_.end());
    for (int i = 0; i < 8; ++i) out.push_back(0);  // Reserved
    put16(out, uint16_t(info.size()));
    put16(out, uint16_t(info.size()));
    put32(out, headerSize + uint32_t(target.size()));
    out.insert(out.end(), target.begin(), target.end());
    out.insert(out.end(), info.begin(), info.end());
    std::string text;
    outlook::ews::appendBase64(text, base::ByteView(out.data(), out.size()));
    return text;
}

bool NtlmServer::authenticate(const std::string& message, const std::string& user,
                              const std::string& password) {
    Bytes in;
    // Clearing challenged_ before any check means a failed or repeated AUTHENTICATE needs a new
    // challenge() first.
    if (!challenged_ || !decode(message, in) || le32(in, 8) != 3) return false;
    challenged_ = false;
    // Offsets 20, 28 and 36 are the NtChallengeResponse, DomainName and UserName fields.
    Bytes nt = field(in, 20);
    std::string domain = ascii(field(in, 28));
    std::string name = ascii(field(in, 36));
    // Set before the credential checks, so it also records the name from a rejected attempt.
    lastUser_ = domain.empty() ? name : domain + "\\" + name;
    size_t slash = user.find('\\');
    std::string wantDomain = slash == std::string::npos ? "" : user.substr(0, slash);
    std::string wantName = slash == std::string::npos ? user : user.substr(slash + 1);
    // Comparison ignores case. An expected user without a backslash requires the client to send an
    // empty domain.
    if (upper(name) != upper(wantName) || upper(domain) != upper(wantDomain)) return false;
    // NTLMv2 (MS-NLMP 3.3.2): NTProofStr = HMAC-MD5(NTOWFv2, server challenge + the client's
    // blob), sent as the first 16 bytes of the NT response, the blob after it.
    if (nt.size() <= 16) return false;
    // NTOWFv2: HMAC-MD5 keyed by the MD4 NT hash over the uppercased user name and the domain as
    // the client sent it, not uppercased.
    Bytes key = hmacMd5(md4(utf16le(password)), utf16le(upper(name) + domain));
    Bytes data(serverChallenge_.begin(), serverChallenge_.end());
    data.insert(data.end(), nt.begin() + 16, nt.end());
    Bytes proof = hmacMd5(key, data);
    // Compares the 16 computed proof bytes with the first 16 bytes of the NT response.
    return std::equal(proof.begin(), proof.end(), nt.begin());
}

}  // namespace ewstest
