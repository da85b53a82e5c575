#pragma once
// A SQLite VFS for database files that do not change while they are open (opened read-only and
// immutable): reads go through a small cache of 16 KB chunks of the file, so that the pages a
// query walks, which mostly lie close together, cost one read of the file per chunk instead of
// one per 4 KB page. Other files (journals, temporary files) and files opened for writing get
// the default VFS's file as they are.

namespace nsf {

// Registers the VFS on first use (not as the default) and returns its name, for
// sqlite3_open_v2.
const char* chunkedReadVfs();

}  // namespace nsf
