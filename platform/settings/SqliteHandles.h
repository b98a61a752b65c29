#pragma once
// Owners of SQLite connections and statements, and a scope that resets a
// cached statement after its use.

#include <sqlite3.h>

#include <cstdint>
#include <string_view>
#include <utility>

namespace corvane::settings::detail {

class Database {
public:
    Database() = default;
    explicit Database(sqlite3* db) : db_(db) {}
    Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Database& operator=(Database&& other) noexcept
    {
        if (this != &other) {
            Close();
            db_ = std::exchange(other.db_, nullptr);
        }
        return *this;
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database() { Close(); }

    sqlite3* get() const { return db_; }
    void Close()
    {
        if (db_ != nullptr)
            sqlite3_close_v2(std::exchange(db_, nullptr));
    }

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept
    {
        if (this != &other) {
            sqlite3_finalize(stmt_);
            stmt_ = std::exchange(other.stmt_, nullptr);
        }
        return *this;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }

    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// One use of a cached statement: binds, steps, and resets on leaving the
// scope so that the statement holds no read snapshot between calls. Bound
// texts are not copied: they must outlive the scope.
class StatementUse {
public:
    explicit StatementUse(const Statement& statement) : stmt_(statement.get()) {}
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    ~StatementUse()
    {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

    bool BindText(int index, std::string_view text)
    {
        // A null pointer would bind SQL NULL, not the empty text.
        const char* data = text.data() != nullptr ? text.data() : "";
        return sqlite3_bind_text(stmt_, index, data, static_cast<int>(text.size()), SQLITE_STATIC) == SQLITE_OK;
    }
    bool BindBlob(int index, const void* data, size_t size)
    {
        if (size == 0)
            return sqlite3_bind_zeroblob(stmt_, index, 0) == SQLITE_OK;
        return sqlite3_bind_blob(stmt_, index, data, static_cast<int>(size), SQLITE_STATIC) == SQLITE_OK;
    }
    bool BindInt(int index, int64_t value) { return sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK; }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return sqlite3_step(stmt_); }

    int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string_view Text(int column) const
    {
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return text == nullptr ? std::string_view() : std::string_view(text, sqlite3_column_bytes(stmt_, column));
    }
    // Pointer and size of a blob column; null and 0 for an empty blob.
    std::pair<const uint8_t*, size_t> Blob(int column) const
    {
        auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
        size_t size = static_cast<size_t>(sqlite3_column_bytes(stmt_, column));
        return {data, data == nullptr ? 0 : size};
    }

private:
    sqlite3_stmt* stmt_;
};

} // namespace corvane::settings::detail
