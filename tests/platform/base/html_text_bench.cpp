// HTML to text: seconds and MB/s for bodies of 1 to 20 MB of "R&D " (an '&' every four bytes,
// none of them a character reference) and of ordinary markup. The time grows with the size.
// Seconds by the clock and of CPU, since the build machines are shared.
//   build/tests/platform/base/base_bench [MB ...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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
    const std::clock_t cpuStart = std::clock();
    const size_t out = base::htmlToText(html).size();
    double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "%-8s %3zu MB  %7.3f s  CPU %7.3f s  %6.1f MB/CPU s  %.3f CPU s per MB  (%zu bytes of "
        "text)\n",
        what, mb, t, cpu, mb / cpu, cpu / double(mb), out);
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
