// Items through the automation objects, as the save driver writes them: per mail an item Add,
// Import of the transfer file, subject, To/Cc, RTF body (with its plain text), sender and the
// two times, the sent flag, Save, and the folder's Save; then the store's Save. Prints items
// per second and the file size.
//   build/tests/platform/outlook/objects_bench [items]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/tempdir.h"
#include "platform/outlook/object_dispids.h"
#include "platform/outlook/standin.h"

using namespace outlook;

int main(int argc, char** argv) {
    // Item count from the first argument, 20000 without one; atoi gives 0 for text that is no
    // number, and then the loop adds no items.
    int items = argc > 1 ? std::atoi(argv[1]) : 20000;
    std::string dir = base::privateTempPath("objects-bench");
    // Clearing the folder first keeps a previous run's store and profiles out of this run's timing
    // and file size.
    std::filesystem::remove_all(dir);
    // The environment variable set next places the profile registry file in this folder, so the
    // log-ons below use a profile list made by this run.
    std::filesystem::create_directories(dir);
    ::setenv("OSTRIM_MAPI_PROFILES", (dir + "/profiles.json").c_str(), 1);
    std::string pst = dir + "/bench.pst", eml = dir + "/aasseedd.eml";
    // The temporary stream closes at the end of this statement, so the transfer file is complete
    // before the first Import reads it.
    std::ofstream(eml) << "Delivery-date:03/15/2008 10:04:05 AM\r\nFrom: Ann Lee<Ann Lee/Acme>";
    const std::string rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}Dear Bob,\\par the figures are attached. "
        "{\\b Regards}\\par Ann}";

    // The timing covers session setup and the store's final Save as well as the item loop.
    auto start = std::chrono::steady_clock::now();
    {
        uint32_t status = 0;
        // The application object only attaches the store file through its namespace and then
        // quits; the second session below does the writes through its default store.
        DispatchPtr app = createObject(kOutlookProgId, status);
        DispatchPtr ns = callMethod(app, dispid::kGetNamespace, {Variant::bstr("MAPI")}).asDispatch();
        callMethod(ns, dispid::kNamespaceLogon, {Variant::bstr("")});
        callMethod(ns, dispid::kAddStore, {Variant::bstr(pst)});
        callMethod(app, dispid::kQuit);
        DispatchPtr session = createObject(kRdoSessionProgId, status);
        callMethod(session, dispid::kLogon, {Variant::bstr("")});
        DispatchPtr store =
            getProperty(getProperty(session, dispid::kStores).asDispatch(), dispid::kDefaultStore).asDispatch();
        DispatchPtr root = getProperty(store, dispid::kIpmRootFolder).asDispatch();
        DispatchPtr folder = callMethod(getProperty(root, dispid::kFolders).asDispatch(), dispid::kAdd,
                                        {Variant::bstr("Inbox"), Variant::bstr("IPF.Note")})
                                 .asDispatch();
        DispatchPtr list = getProperty(folder, dispid::kItems).asDispatch();
        for (int i = 0; i < items; ++i) {
            DispatchPtr m = callMethod(list, dispid::kAdd, {Variant::bstr("IPM.Post")}).asDispatch();
            callMethod(m, dispid::kImport, {Variant::bstr(eml), Variant::i4(1024)});
            // The text carries the loop index, so no two items get the same string.
            putProperty(m, 0x0, Variant::bstr("Quarterly figures " + std::to_string(i)));
            putProperty(m, 0x40, Variant::bstr("Bob Roe/Acme; carol@example.com"));
            putProperty(m, 0x42, Variant::bstr("Dan/Acme"));
            putProperty(m, 0x45, Variant::bstr(rtf));
            putProperty(m, 0x31, Variant::bstr("SMTP"));
            putProperty(m, 0x32, Variant::bstr("Ann Lee/Acme"));
            putProperty(m, 0x34, Variant::bstr("Ann Lee"));
            // An OLE date: 39522 is 2008-03-15, as in the date tests, and .42 is the part of that
            // day.
            putProperty(m, 0x38, Variant::date(39522.42));
            putProperty(m, 0x39, Variant::date(39522.42));
            putProperty(m, 0x41, Variant::boolean(true));
            callMethod(m, dispid::kSave);
            // The folder is saved after every item, inside the loop, so its cost counts in each
            // item's time.
            callMethod(folder, dispid::kSave);
        }
        callMethod(store, dispid::kSave);
    }
    // The rate is items over wall seconds; the size divides bytes by 1e6, so it is in decimal
    // megabytes.
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d items through the objects in %.2f s: %.0f items/s, PST %.1f MB\n", items, s,
                items / s, double(std::filesystem::file_size(pst)) / 1e6);
    std::filesystem::remove_all(dir);
}
