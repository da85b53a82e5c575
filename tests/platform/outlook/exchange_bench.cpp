// Requests and client CPU per item of the Exchange road, beside the PST road: N synthetic mails
// (5,000 unless given) made as the mail transfer makes them, written through the EWS connector
// into the local test server, and through the PST-backed objects into a new PST. The client's
// CPU is this thread's: the server answers on a thread of its own.
//   build/tests/platform/outlook/exchange_bench [N]
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/tempdir.h"
#include "platform/outlook/object_dispids.h"
#include "platform/outlook/rdo_objects.h"
#include "platform/outlook/standin.h"
#include "platform/outlook/store_cache.h"
#include "tests/support/ews/ews_test_server.h"

using namespace outlook;

namespace {

// Reads the CPU time of the calling thread only, in seconds, so work the EWS server does on its
// own thread is left out of every figure below.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Looks the member up by name on each call, so the cost of the name lookup falls inside the CPU
// time that writeMails measures.
Variant call(const DispatchPtr& o, const char* name, std::initializer_list<Variant> args = {}) {
    return callMethod(o, o->idOfName(name), args);
}
// Unwraps an object-valued result, so calls that return collections and folders can be chained.
DispatchPtr obj(const Variant& v) {
    return v.asDispatch();
}

// Writes `n` mails into `folder` as the mail transfer does; returns this thread's CPU seconds.
double writeMails(const DispatchPtr& store, const DispatchPtr& folder, int n,
                  const std::string& dir) {
    // One file serves every mail: each pass truncates and rewrites it before Import reads it.
    std::string eml = dir + "/mail.eml";
    // The clock starts before the Items collection is fetched, so that fetch is counted as well.
    double start = threadSeconds();
    DispatchPtr items = obj(getProperty(folder, dispid::kItems));
    for (int i = 0; i < n; ++i) {
        {
            // The stream lives only in this block, so it is closed and its bytes are on disk
            // before Import opens the file.
            std::ofstream out(eml, std::ios::binary | std::ios::trunc);
            out << "Delivery-date: 03/15/2008 10:04:05 AM\r\nFrom: Ann Lee<Ann Lee/Acme>\r\n";
        }
        DispatchPtr item = obj(call(items, "Add", {Variant::bstr("IPM.Note")}));
        call(item, "Import", {Variant::bstr(eml), Variant::i4(1024)});
        // The subject carries the loop index, so every mail of a run has a distinct subject.
        putProperty(item, 0x0, Variant::bstr("Synthetic mail " + std::to_string(i)));
        putProperty(item, 0x40, Variant::bstr("Bob Lee <bob@example.com>"));
        putProperty(item, 0xB,
                    Variant::bstr("A short body of a synthetic mail, line one.\r\nLine two."));
        putProperty(item, 0x38, Variant::date(39522.41950));
        putProperty(item, 0x39, Variant::date(39522.41950));
        putProperty(item, 0x41, Variant::boolean(true));
        // The item is saved and then the folder is saved, once per mail rather than once at the
        // end, so each mail pays for both saves in the measured time.
        call(item, "Save");
        call(folder, "Save");
    }
    // The store is saved once after the loop; that save is still inside the timed span.
    callMethod(store, dispid::kSave);
    return threadSeconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
    // With n of 0, which is also what atoi returns for a non-number, no mail is written and the
    // per-item figures below divide by zero.
    const int n = argc > 1 ? std::atoi(argv[1]) : 5000;
    std::string dir = base::privateTempPath("exchange-bench");
    std::filesystem::create_directories(dir);
    // The profiles variable is exported before the server and the session exist, and it points at
    // a file inside the private temp directory.
    std::string profiles = dir + "/profiles.json";
    ::setenv("OSTRIM_MAPI_PROFILES", profiles.c_str(), 1);

    ewstest::ServerOptions options;
    // The server runs with default options; the same options supply the user and password for the
    // logon below.
    ewstest::EwsTestServer server(dir, options);
    ::setenv("OSTRIM_EWS_CA_FILE", server.caFile().c_str(), 1);
    // The session is made only after the CA file variable has been set.
    DispatchPtr session = makeRdoSession();
    call(session, "LogonExchangeMailbox",
         {Variant::bstr(options.user), Variant::bstr(server.url()),
          Variant::bstr(options.password)});
    DispatchPtr mailbox =
        obj(getProperty(obj(getProperty(session, dispid::kStores)), dispid::kDefaultStore));
    DispatchPtr inbox = obj(
        call(obj(getProperty(obj(getProperty(mailbox, dispid::kIpmRootFolder)), dispid::kFolders)),
             "Item", {Variant::bstr("Inbox")}));
    // The request counter is read before and after writeMails, so requests made by the logon and
    // the folder lookups are not counted.
    int before = server.httpRequests();
    double ewsCpu = writeMails(mailbox, inbox, n, dir);
    int requests = server.httpRequests() - before;
    // This is the mailbox's own count of created items, which decides the exit code.
    int created = getProperty(mailbox, dispid::kItemsCreated).asI4();

    std::string pstPath = dir + "/bench.pst";
    // Removes a PST left by an earlier run, so createStore starts a new file.
    std::filesystem::remove(pstPath);
    // The new PST is wrapped in the same automation store interface, so one writeMails drives both
    // roads.
    DispatchPtr pstStore = std::make_shared<RdoStore>(createStore(pstPath), pstPath);
    // A new PST has no Inbox to look up, so one is added as an IPF.Note folder.
    DispatchPtr pstInbox = obj(
        call(obj(getProperty(obj(getProperty(pstStore, dispid::kIpmRootFolder)), dispid::kFolders)),
             "Add", {Variant::bstr("Inbox"), Variant::bstr("IPF.Note")}));
    double pstCpu = writeMails(pstStore, pstInbox, n, dir);

    std::printf("items: %d (%d created in the mailbox)\n", n, created);
    std::printf("exchange: %d HTTP requests, %.3f requests per item, %.1f us client CPU per item\n",
                requests, double(requests) / n, ewsCpu * 1e6 / n);
    std::printf("pst:      %.1f us CPU per item\n", pstCpu * 1e6 / n);
    // Both roads wrote n mails, so the ratio of the totals equals the ratio per item.
    std::printf("exchange / pst CPU per item: %.2f\n", ewsCpu / pstCpu);
    // Exits with 1 when the mailbox's created count differs from n.
    return created == n ? 0 : 1;
}
