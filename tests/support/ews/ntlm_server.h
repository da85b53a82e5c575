#pragma once
// The server side of NTLM over HTTP for the test server, as MS-NLMP describes it: a CHALLENGE
// message with target information (so that the client answers with NTLMv2), and the check of the
// AUTHENTICATE message's NTLMv2 response against the user's password. Session security (signing,
// sealing, the exported session key) is not needed over HTTPS and is left out.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace ewstest {

class NtlmServer {
public:
    // `domain`: the NetBIOS domain the server names in its challenge.
    explicit NtlmServer(std::string domain = "CORP");

    // The base64 CHALLENGE message answering the client's base64 NEGOTIATE message; nullopt when
    // that is no NEGOTIATE message. Keeps the challenge for the AUTHENTICATE message that follows.
    std::optional<std::string> challenge(const std::string& negotiate);

    // Checks the base64 AUTHENTICATE message against the challenge sent before. `user` is
    // "DOMAIN\name" or "name"; true when the message names that user and proves its password.
    bool authenticate(const std::string& message, const std::string& user,
                      const std::string& password);

    // The user and domain the last AUTHENTICATE message named, as "DOMAIN\user".
    const std::string& lastUser() const { return lastUser_; }

private:
    std::string domain_;
    std::array<uint8_t, 8> serverChallenge_{};
    bool challenged_ = false;
    std::string lastUser_;
};

}  // namespace ewstest
