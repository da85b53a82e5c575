/*
 * Wraps SQLite calls so that a failing one throws SqliteError with the result code and message.
 * Each binder returns the statement, so calls chain as reset().bind(...).run(). Text and blob
 * binds pass SQLITE_TRANSIENT, so SQLite copies the bytes and the caller's views may end right
 * after binding.
 */
#include "platform/notes/api/sqlite.h"

namespace nsf {

Statement::Statement(sqlite3* db, std::string_view sql) {
    // SQLITE_PREPARE_PERSISTENT tells SQLite that the statement will be reset and reused many
    // times.
    int rc = sqlite3_prepare_v3(db, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt_,
                                nullptr);
    if (rc != SQLITE_OK) throw SqliteError{rc, sqlite3_errmsg(db)};
}

Statement& Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return *this;
}

Statement& Statement::bind(int index, int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    sqlite3_bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindBlob(int index, base::ByteView blob) {
    // A zero-length blob needs a non-null pointer, or SQLite stores NULL.
    static const uint8_t empty = 0;
    sqlite3_bind_blob(stmt_, index, blob.empty() ? &empty : blob.data(), int(blob.size()),
                      SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindNull(int index) {
    sqlite3_bind_null(stmt_, index);
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3* db = sqlite3_db_handle(stmt_);
    SqliteError error{rc, sqlite3_errmsg(db)};
    // The message is copied into error before the reset, and the reset leaves the statement
    // steppable again after a failed step.
    sqlite3_reset(stmt_);
    throw error;
}

std::string_view Statement::text(int col) const {
    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string_view(p, sqlite3_column_bytes(stmt_, col)) : std::string_view();
}

base::ByteView Statement::blob(int col) const {
    const uint8_t* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
    return p ? base::ByteView(p, sqlite3_column_bytes(stmt_, col)) : base::ByteView();
}

void exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // The message from sqlite3_exec is copied into the std::string before sqlite3_free
        // releases it; sqlite3_errstr covers a failure that gave no message.
        SqliteError error{rc, message ? message : sqlite3_errstr(rc)};
        sqlite3_free(message);
        throw error;
    }
}

}  // namespace nsf
