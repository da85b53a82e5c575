// Messaging benchmark: many small messages in one folder, messages with large attachments
// against cp + sync of the same bytes, and reading the large store back with pstdump and readpst.
//   pst_messaging_benchmark [--messages N] [--attachments N] [--dir DIR]
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/pst/messaging/property_tags.h"
#include "platform/pst/messaging/pst_store.h"

using namespace pst;
using Clock = std::chrono::steady_clock;

namespace {

// Wall time elapsed since the given point, read from the steady clock so that changes to the
// system clock cannot skew a measurement.
double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// getrusage reports ru_maxrss in kilobytes on Linux, so dividing by 1024 gives MB; it is the peak
// for the whole process so far, not for a single phase.
double peakMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// CPU seconds of this process so far (user + system), to tell computing from waiting for the disk.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Size in MiB, i.e. bytes divided by 1048576.
double fileMb(const std::string& path) { return double(std::filesystem::file_size(path)) / 1048576.0; }

// Runs cmd through the shell and returns its wall time; a nonzero exit only prints a note, so the
// time of a failed run is still returned and reported.
double timeCommand(const std::string& cmd) {
    auto t = Clock::now();
    if (std::system(cmd.c_str()) != 0) std::printf("  (command failed: %s)\n", cmd.c_str());
    return seconds(t);
}

}  // namespace

int main(int argc, char** argv) {
    size_t messages = 100000, attachments = 1000;
    std::string dir = std::filesystem::temp_directory_path();
    // Options are read in pairs: unknown names are skipped, a last option with no value is
    // ignored, and stoul throws on a non-numeric count, which ends the program.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--messages") messages = std::stoul(argv[i + 1]);
        else if (a == "--attachments") attachments = std::stoul(argv[i + 1]);
        else if (a == "--dir") dir = argv[i + 1];
    }
    std::string small = dir + "/bench-small.pst", large = dir + "/bench-large.pst";
    // Leftovers from an earlier run are removed so that create starts from an absent path.
    std::filesystem::remove(small);
    std::filesystem::remove(large);

    std::string body(2048, 'x');
    // Repeats a 27-character pattern over the 2048 bytes: index 10 is the space and index 27 wraps
    // back to 'a'.
    for (size_t i = 0; i < body.size(); ++i) body[i] = "abcdefghij klmnopqrstuvwxyz"[i % 27];
    auto t = Clock::now();
    double cpu = cpuSeconds();
    {
        // The store lives in this block, so its teardown at the closing brace falls inside the
        // timed span.
        auto s = PstStore::create(small, "Bench");
        Nid f = s->createFolder(s->ipmSubtree(), "Inbox");
        for (size_t i = 0; i < messages; ++i) {
            Message m = s->createMessage(f);
            m.set(PidTagSubject, PropValue::unicode("Message number " + std::to_string(i)));
            m.set(PidTagSenderName, PropValue::unicode("Sender Name"));
            m.set(PidTagSenderEmailAddress, PropValue::unicode("sender@example.com"));
            m.set(PidTagBody, PropValue::unicode(body));
            // Each submit time is the fixed base plus i * 10000000, so the values are distinct and
            // increasing; message 2 gets base + 20000000.
            m.set(PidTagClientSubmitTime, PropValue::sysTime({133000000000000000ULL + i * 10000000ULL}));
            for (int r = 0; r < 3; ++r) {
                // Recipient 0 is To and recipients 1 and 2 are Cc.
                m.addRecipient({"Recipient " + std::to_string(r), "r" + std::to_string(r) + "@example.com",
                                "SMTP", r ? RecipientType::Cc : RecipientType::To, {}});
            }
            m.save();
        }
        // A single commit after all saves, so its cost is counted once for the whole batch.
        s->commit();
    }
    double ts = seconds(t);
    // Putting CPU time next to wall time shows how much of the run was spent waiting rather than
    // computing.
    cpu = cpuSeconds() - cpu;
    std::printf("%zu messages (2 KB body, 3 recipients) in one folder: %.2f s, %.0f messages/s "
                "(CPU %.2f s, %.0f messages per CPU second), peak memory %.0f MB, file %.1f MB\n",
                messages, ts, double(messages) / ts, cpu, double(messages) / cpu, peakMb(), fileMb(small));

    base::Bytes payload(1 << 20);
    // A fixed formula over the index gives varied bytes rather than a constant run, and the same
    // bytes on every run.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 2654435761u >> 13);
    t = Clock::now();
    cpu = cpuSeconds();
    {
        auto s = PstStore::create(large, "Bench large");
        Nid f = s->createFolder(s->ipmSubtree(), "Inbox");
        for (size_t i = 0; i < attachments; ++i) {
            // Setting the first byte to i makes consecutive attachments differ; the value wraps
            // every 256 messages.
            payload[0] = uint8_t(i);
            Message m = s->createMessage(f);
            m.set(PidTagSubject, PropValue::unicode("Attachment " + std::to_string(i)));
            m.addAttachment({"data.bin", payload, "", {}});
            m.save();
        }
        s->commit();
    }
    double tl = seconds(t);
    cpu = cpuSeconds() - cpu;
    // Megabytes written equals the attachment count because each payload is exactly 1 MiB.
    double mb = double(attachments);
    std::string copySrc = dir + "/bench-copy-src", copyDst = dir + "/bench-copy-dst";
    {
        FILE* out = std::fopen(copySrc.c_str(), "wb");
        for (size_t i = 0; i < attachments; ++i) std::fwrite(payload.data(), 1, payload.size(), out);
        std::fclose(out);
    }
    // Flushes the pending writes to the copy source first, so the timed cp + sync mostly measures
    // the copy itself.
    std::system("sync");
    double tc = timeCommand("cp " + copySrc + " " + copyDst + " && sync");
    std::printf("%zu messages with a 1 MB attachment: %.2f s, %.0f MB/s (file %.0f MB); "
                "cp + sync of the same bytes: %.2f s, %.0f MB/s; ratio %.2fx (our CPU %.2f s)\n",
                attachments, tl, mb / tl, fileMb(large), tc, mb / tc, tl / tc, cpu);
    std::filesystem::remove(copySrc);
    std::filesystem::remove(copyDst);

    std::string tools = std::string(OSTRIM_BINARY_DIR) + "/bin";
    // Output goes to /dev/null; only the elapsed time is kept.
    double td = timeCommand(tools + "/pstdump --compact " + small + " > /dev/null");
    std::string out = dir + "/bench-readpst";
    // readpst writes into this directory, so it is cleared and recreated empty before the run.
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    double tr = timeCommand("readpst -q -o " + out + " " + small + " > /dev/null");
    std::filesystem::remove_all(out);
    std::printf("reading the %zu-message store: pstdump %.2f s, readpst %.2f s\n", messages, td, tr);
    std::filesystem::remove(small);
    std::filesystem::remove(large);
}
