#include "console/event/sqlite_handle.h"

#include <sqlite3.h>

#include <QStringDecoder>

namespace vellacorde::sqlite {

namespace {

[[noreturn]] void Fail(sqlite3* db, int code, const std::string& doing) {
  const int systemError = db ? sqlite3_system_errno(db) : 0;
  const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  throw Failure(doing + ": " + message, code, systemError);
}

}  // namespace

void Connection::Closer::operator()(sqlite3* db) const {
  // Every statement is finalised by its own handle first; close_v2 waits for any that is not.
  sqlite3_close_v2(db);
}

Connection::Connection(const std::filesystem::path& path, Mode mode) {
  const int flags = (mode == Mode::ReadWrite ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) |
                    SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_PRIVATECACHE;
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  db_.reset(db);
  if (code != SQLITE_OK) Fail(db, code, "cannot open " + path.string());
  Harden();
}

Connection Connection::InMemory() {
  Connection connection;
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_EXRESCODE, nullptr);
  connection.db_.reset(db);
  if (code != SQLITE_OK) Fail(db, code, "cannot open a database in memory");
  connection.Harden();
  return connection;
}

void Connection::Harden() const {
  sqlite3* db = db_.get();
  sqlite3_extended_result_codes(db, 1);
  // What SQLite's own advice for files from elsewhere asks: nothing in the file can run code or reach
  // outside it, and a damaged file cannot be made to corrupt memory.
  const int settings[][2] = {
      {SQLITE_DBCONFIG_DEFENSIVE, 1},       {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
      {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},  {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
      {SQLITE_DBCONFIG_ENABLE_FKEY, 1},     {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0},
      {SQLITE_DBCONFIG_DQS_DML, 0},         {SQLITE_DBCONFIG_DQS_DDL, 0},
      {SQLITE_DBCONFIG_WRITABLE_SCHEMA, 0},
  };
  for (const auto& [setting, value] : settings) {
    int now = 0;
    if (sqlite3_db_config(db, setting, value, &now) != SQLITE_OK || now != value) {
      throw Failure("cannot set SQLite's safety settings", SQLITE_MISUSE, 0);
    }
  }
  const int limits[][2] = {
      {SQLITE_LIMIT_LENGTH, 1'000'000},
      {SQLITE_LIMIT_SQL_LENGTH, 100'000},
      {SQLITE_LIMIT_COLUMN, 100},
      {SQLITE_LIMIT_EXPR_DEPTH, 100},
      {SQLITE_LIMIT_COMPOUND_SELECT, 10},
      {SQLITE_LIMIT_VDBE_OP, 100'000},
      {SQLITE_LIMIT_FUNCTION_ARG, 8},
      {SQLITE_LIMIT_ATTACHED, 0},
      {SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 100},
      {SQLITE_LIMIT_VARIABLE_NUMBER, 32},
      {SQLITE_LIMIT_TRIGGER_DEPTH, 1},
      {SQLITE_LIMIT_WORKER_THREADS, 0},
  };
  for (const auto& [limit, value] : limits) sqlite3_limit(db, limit, value);
  // A write waits this long for a reader's checkpoint, not for ever: the console stays live.
  sqlite3_busy_timeout(db, 2000);
  Execute("PRAGMA cell_size_check = ON; PRAGMA mmap_size = 0;");
}

void Connection::Execute(const char* sql) const {
  char* message = nullptr;
  const int code = sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message);
  if (code != SQLITE_OK) {
    const std::string text = message ? message : sqlite3_errstr(code);
    sqlite3_free(message);
    throw Failure(text, code, sqlite3_system_errno(db_.get()));
  }
}

bool Connection::InTransaction() const {
  return sqlite3_get_autocommit(db_.get()) == 0;
}

void Statement::Finaliser::operator()(sqlite3_stmt* statement) const {
  sqlite3_finalize(statement);
}

Statement::Statement(const Connection& db, const char* sql) : db_(db.get()) {
  sqlite3_stmt* statement = nullptr;
  const int code = sqlite3_prepare_v3(db_, sql, -1, 0, &statement, nullptr);
  statement_.reset(statement);
  if (code != SQLITE_OK) Fail(db_, code, "cannot read the event database");
}

Statement& Statement::Bind(int index, std::int64_t value) {
  const int code = sqlite3_bind_int64(statement_.get(), index, value);
  if (code != SQLITE_OK) Fail(db_, code, "cannot use a value");
  return *this;
}

Statement& Statement::Bind(int index, const QString& value) {
  const QByteArray utf8 = value.toUtf8();
  const int code =
      sqlite3_bind_text64(statement_.get(), index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                          SQLITE_TRANSIENT, SQLITE_UTF8);
  if (code != SQLITE_OK) Fail(db_, code, "cannot use a value");
  return *this;
}

bool Statement::Step() {
  const int code = sqlite3_step(statement_.get());
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  Fail(db_, code, "SQLite");
}

void Statement::Run() {
  while (Step()) {
  }
}

bool Statement::IsNull(int column) const {
  return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
}

std::int64_t Statement::Integer(int column) const {
  if (sqlite3_column_type(statement_.get(), column) != SQLITE_INTEGER) {
    throw BadValue(std::string("column ") + sqlite3_column_name(statement_.get(), column) +
                   " holds no whole number");
  }
  return sqlite3_column_int64(statement_.get(), column);
}

QString Statement::Text(int column, int maxBytes) const {
  const std::string name = sqlite3_column_name(statement_.get(), column);
  if (sqlite3_column_type(statement_.get(), column) != SQLITE_TEXT) {
    throw BadValue("column " + name + " holds no text");
  }
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
  const int size = sqlite3_column_bytes(statement_.get(), column);
  if (size > maxBytes) throw BadValue("column " + name + " holds a text far too long");
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(QByteArrayView(bytes, size));
  if (utf8.hasError() || text.contains(QChar(u'\0')))
    throw BadValue("column " + name + " holds no UTF-8 text");
  return text;
}

std::optional<std::int64_t> Statement::OptionalInteger(int column) const {
  if (IsNull(column)) return std::nullopt;
  return Integer(column);
}

std::optional<QString> Statement::OptionalText(int column, int maxBytes) const {
  if (IsNull(column)) return std::nullopt;
  return Text(column, maxBytes);
}

Transaction::Transaction(const Connection& db, Kind kind) : db_(db) {
  // A write takes the lock at once, so that it waits at its start rather than failing half way.
  db_.Execute(kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

Transaction::~Transaction() {
  if (done_ || !db_.InTransaction()) return;
  try {
    db_.Execute("ROLLBACK");
  } catch (const Failure&) {
    // SQLite rolls back on its own where it cannot: nothing of the write is left either way.
  }
}

void Transaction::Commit() {
  db_.Execute("COMMIT");
  done_ = true;
}

}  // namespace vellacorde::sqlite
