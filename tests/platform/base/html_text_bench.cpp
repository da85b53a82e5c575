// HTML to text: seconds and MB/s for bodies of 1 to 20 MB of "R&D " (an '&' every four bytes,
// none of them a character reference) and of ordinary markup. The time grows with the size.
//   build/tests/platform/base/base_bench [MB ...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/html_text.h"

namespace {

std::string repeated(std::string_view unit, size_t bytes) {
    std::string s;
    s.reserve(bytes + unit.size());
    while (s.size() < bytes) s += unit;
    return s;
}

void measure(const char* what, std::string_view unit, size_t mb) {
    const std::string html = repeated(unit, mb << 20);
    auto start = std::chrono::steady_clock::now();
    const size_t out = base::htmlToText(html).size();
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-12s %3zu MB  %7.3f s  %6.1f MB/s  %.3f s per MB  (%zu bytes of text)\n", what,
                mb, t, mb / t, t / double(mb), out);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<size_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(size_t(std::atol(argv[i])));
    if (sizes.empty()) sizes = {1, 2, 4, 8, 20};
    for (size_t mb : sizes) measure("\"R&D \"", "R&D ", mb);
    for (size_t mb : sizes)
        measure("markup", "<p>Caf&eacute; &amp; <b>bar</b>, R&amp;D&nbsp;notes<br></p>\r\n", mb);
    return 0;
}
