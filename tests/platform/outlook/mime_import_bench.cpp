// RFC 822 import: messages per second for the mail transfer's small file, and MB/s for a mail
// with a long quoted-printable body and a base64 attachment.
//   build/tests/platform/outlook/outlook_bench [attachment MB]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/outlook/mime_import.h"

namespace {

std::string makeMail(size_t attachmentBytes) {
    std::string s =
        "From: =?UTF-8?Q?J=C3=B6rg?= <joerg@example.com>\r\nTo: a@example.com, b@example.com\r\n"
        "Subject: Quarterly figures\r\nDate: Sat, 15 Mar 2008 10:04:05 +0200\r\n"
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
        "Content-Type: text/plain; charset=iso-8859-1\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    for (int i = 0; i < 2000; ++i) s += "Gr=FC=DFe aus K=F6ln, the figures are attached.\r\n";
    s += "--b\r\nContent-Type: application/octet-stream\r\n"
         "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n";
    std::string line(76, 'Q');
    for (size_t n = 0; n < attachmentBytes * 4 / 3; n += 76) s += line + "\r\n";
    return s + "--b--\r\n";
}

template <typename F>
double seconds(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    size_t mb = argc > 1 ? size_t(std::atol(argv[1])) : 4;
    const std::string transfer =
        "Delivery-date:03/15/2008 10:04:05 AM\r\nFrom: Ann Lee<Ann Lee/Acme>";
    const int rounds = 20000;
    size_t seen = 0;
    double t = seconds([&] {
        for (int i = 0; i < rounds; ++i) seen += outlook::importMessage(transfer).from.name.size();
    });
    std::printf("transfer file: %d imports in %.3f s, %.0f per second\n", rounds, t, rounds / t);

    const std::string mail = makeMail(mb << 20);
    const int big = 5;
    t = seconds([&] {
        for (int i = 0; i < big; ++i) seen += outlook::importMessage(mail).attachments.size();
    });
    std::printf("%.1f MB mail: %d imports in %.3f s, %.1f MB/s\n", mail.size() / 1048576.0, big, t,
                big * mail.size() / 1048576.0 / t);
    return seen == 0;
}
