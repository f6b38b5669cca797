#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace vellacorde::sqlite {

// SQLite said no: its result code, the system's errno behind it (0 when none) and its message. Turned into
// the project's IoError or FileFormatError by the event store, which knows what was not done.
class Failure : public std::runtime_error {
 public:
  Failure(const std::string& what, int code, int systemError)
      : std::runtime_error(what), code_(code), systemError_(systemError) {}
  // The extended result code.
  int code() const noexcept { return code_; }
  int systemError() const noexcept { return systemError_; }

 private:
  int code_;
  int systemError_;
};

// A value read back that is not of the type its column holds in an event database.
class BadValue : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One connection, closed with the handle. Opened hardened for a file that may come from anywhere: defensive
// mode, no trusted schema, no triggers, views or extensions, foreign keys on, and limits far above what an
// event needs and far below what would hold the console.
class Connection {
 public:
  enum class Mode { ReadWrite, ReadOnly };
  // The file must exist; a link is not followed.
  Connection(const std::filesystem::path& path, Mode mode);
  // A database in memory, for the schema to compare with.
  static Connection InMemory();

  sqlite3* get() const { return db_.get(); }
  // Runs every statement of `sql`, which holds no value from outside.
  void Execute(const char* sql) const;
  bool InTransaction() const;

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  Connection() = default;
  void Harden() const;
  std::unique_ptr<sqlite3, Closer> db_;
};

// One prepared statement; every value from outside goes in through Bind.
class Statement {
 public:
  Statement(const Connection& db, const char* sql);
  Statement& Bind(int index, std::int64_t value);
  Statement& Bind(int index, const QString& value);
  // The next row: true while there is one.
  bool Step();
  // Steps to the end, for a statement that returns no rows.
  void Run();

  bool IsNull(int column) const;
  // BadValue when the column holds another type.
  std::int64_t Integer(int column) const;
  // BadValue for another type, for text that is not UTF-8 or for more than `maxBytes`.
  QString Text(int column, int maxBytes = 4096) const;
  std::optional<std::int64_t> OptionalInteger(int column) const;
  std::optional<QString> OptionalText(int column, int maxBytes = 4096) const;

 private:
  struct Finaliser {
    void operator()(sqlite3_stmt* statement) const;
  };
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finaliser> statement_;
};

// BEGIN, and ROLLBACK unless committed: a write either happens whole or not at all, and reads see one state
// of the file while a console writes it.
class Transaction {
 public:
  enum class Kind { Read, Write };
  explicit Transaction(const Connection& db, Kind kind = Kind::Write);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

 private:
  const Connection& db_;
  bool done_ = false;
};

}  // namespace vellacorde::sqlite
