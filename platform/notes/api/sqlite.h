#pragma once
// Thin RAII over the SQLite C API for the NSF reader and writer: prepared statements only.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/bytes.h"

namespace nsf {

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, std::string_view sql);
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(Statement&& o) noexcept : stmt_(o.stmt_) { o.stmt_ = nullptr; }
    Statement& operator=(Statement&& o) noexcept {
        std::swap(stmt_, o.stmt_);
        return *this;
    }

    // Resets the statement and clears its bindings, ready for new parameters.
    Statement& reset();
    Statement& bind(int index, int64_t value);
    Statement& bind(int index, std::string_view text);
    Statement& bindBlob(int index, base::ByteView blob);
    Statement& bindNull(int index);

    // Steps once: true with a row, false when done. Errors throw with the SQLite result code.
    bool step();
    void run() {
        while (step()) {
        }
    }

    int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::string_view text(int col) const;
    base::ByteView blob(int col) const;
    bool isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// A failing SQLite call: the result code and SQLite's message.
struct SqliteError {
    int code;
    std::string message;
};

void exec(sqlite3* db, const char* sql);

}  // namespace nsf
