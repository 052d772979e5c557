/*
 * Keeps texts in one SQLite table, one row per name and variant, and reduces SQLite's codes to the
 * few results a caller can act on. A connection counts as open only after setUp has recognised a
 * finished database or built a new one; until then the calls on entries answer failed. Storing a
 * text and evicting older ones share one transaction, so other connections see both or neither.
 * The two small helper classes clean up when they go out of scope, which lets the methods return
 * early at each error before a commit.
 */
#include "textcache/CacheDatabase.h"

#include <sqlite3.h>

#include <ctime>

#include "platform/PrivateFiles.h"

namespace kestrel {

namespace {

using Result = CacheDatabase::Result;

// "Kstl": what marks the file as the text cache's.
constexpr int applicationId = 0x4B73746C;
// Stored in the file's user_version. A file with another nonzero number is answered as damaged, so
// raising this turns existing databases away.
constexpr int formatVersion = 1;

Result resultOf(int code) {
  // Extended codes carry the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517
  // & 0xFF is 5, SQLITE_BUSY. Without the mask they would fall through to failed.
  switch (code & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return Result::ok;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return Result::busy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return Result::damaged;
    default:
      return Result::failed;
  }
}

// A prepared statement that is finalized on every path.
class Statement {
 public:
  // When preparing fails the statement stays null, which sqlite3_finalize accepts, so callers need
  // only check ok() before binding.
  Statement(sqlite3 *db, const char *sql) { code = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr); }
  ~Statement() { sqlite3_finalize(statement); }
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;

  bool ok() const { return code == SQLITE_OK; }
  int prepareCode() const { return code; }
  sqlite3_stmt *get() { return statement; }
  // Parameters count from 1, result columns from 0. The bytes are bound as a blob because SQLite
  // never treats a blob and a text value as equal, and the columns hold blobs. SQLITE_STATIC makes
  // no copy: the string must outlive the last step.
  void text(int i, const std::string &s) {
    sqlite3_bind_blob(statement, i, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
  }
  void integer(int i, int64_t v) { sqlite3_bind_int64(statement, i, v); }
  int step() { return sqlite3_step(statement); }
  int64_t integerAt(int column) { return sqlite3_column_int64(statement, column); }
  // Copies the bytes, since SQLite's pointer dies with the next step or the finalize. A
  // zero-length blob comes back as a null pointer and becomes an empty string.
  std::string blobAt(int column) {
    const void *bytes = sqlite3_column_blob(statement, column);
    int n = sqlite3_column_bytes(statement, column);
    return bytes && n > 0 ? std::string(static_cast<const char *>(bytes), static_cast<size_t>(n)) : std::string();
  }

 private:
  sqlite3_stmt *statement = nullptr;
  int code;
};

// A transaction that is rolled back unless committed.
class Transaction {
 public:
  // IMMEDIATE takes the write lock at once, so waiting for another writer happens here and shows
  // in begun(), not halfway through the changes.
  explicit Transaction(sqlite3 *db) : db(db) { code = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); }
  ~Transaction() {
    if (code == SQLITE_OK && !committed) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Result begun() const { return resultOf(code); }
  Result commit() {
    committed = true;
    return resultOf(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
  }

 private:
  sqlite3 *db;
  int code;
  bool committed = false;
};

// Lengths are bound as int; the longest string accepted is 2147483646 bytes.
bool fits(const std::string &s) { return s.size() < 0x7FFFFFFF; }

}  // namespace

void releaseDatabaseLibrary() { sqlite3_shutdown(); }

Result CacheDatabase::open(const std::string &path, bool create, int busyMilliseconds) {
  close();
  if (path.empty()) return Result::failed;
  // A size of 0 is answered here, before SQLite is involved, so a reader never sets up a file.
  if (!create && platform::fileSizeOf(path) == 0) return Result::absent;
  // The file is made by hand first: SQLite would make it readable by all,
  // and its log and index take the file's permissions.
  if (create && !platform::makePrivateFile(path)) return Result::failed;
  // SQLITE_OPEN_CREATE is left out, so a file that vanishes after the step above is an error and
  // is not remade with SQLite's own permissions. With NOMUTEX, two threads must not use this
  // connection at the same time.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
  int code = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (code != SQLITE_OK) {  // opening reads nothing and takes no lock yet
    // SQLite usually hands out a connection even when opening fails, and it has to be closed too.
    close();
    return Result::failed;
  }
  sqlite3_extended_result_codes(db, 1);
  // Set before setUp, whose statements may already meet another connection's lock.
  sqlite3_busy_timeout(db, busyMilliseconds);
  Result result = setUp(create);
  if (result == Result::ok && !platform::readFilePlace(path, &openVolume, &openIndex)) result = Result::failed;
  if (result != Result::ok) {
    close();
    return result;
  }
  openPath = path;
  return result;
}

// The path alone is not enough: after a file is replaced the same path names another one, while
// the connection still holds the old. Volume and index tell the two apart.
bool CacheDatabase::isOpenOn(const std::string &path) const {
  uint64_t volume = 0, index = 0;
  return db && path == openPath && platform::readFilePlace(path, &volume, &index) && volume == openVolume &&
         index == openIndex;
}

Result CacheDatabase::setUp(bool create) {
  // A busy database is no reason to change its journal: only a new one (no
  // tables yet) is set up, under the write lock, by whichever process is first.
  Result result = execute("PRAGMA synchronous=NORMAL");
  if (result != Result::ok) return result;
  int64_t version = -1, application = -1;
  {
    Statement ask(db, "PRAGMA user_version");
    if (!ask.ok()) return resultOf(ask.prepareCode());
    int code = ask.step();
    if (code != SQLITE_ROW) return resultOf(code);
    version = ask.integerAt(0);
  }
  {
    Statement ask(db, "PRAGMA application_id");
    if (!ask.ok()) return resultOf(ask.prepareCode());
    int code = ask.step();
    if (code != SQLITE_ROW) return resultOf(code);
    application = ask.integerAt(0);
  }
  if (version == formatVersion && application == applicationId) {
    // WAL is kept in the file; a log of more than this is cut back after a checkpoint.
    return execute("PRAGMA journal_size_limit=4194304");
  }
  // Both numbers are 0 in a fresh SQLite file. One that is set but doesn't match means another
  // format or another program's file.
  if (version != 0 || application != 0) return Result::damaged;
  {
    Statement tables(db, "SELECT count(*) FROM sqlite_master");
    if (!tables.ok()) return resultOf(tables.prepareCode());
    int code = tables.step();
    if (code != SQLITE_ROW) return resultOf(code);
    if (tables.integerAt(0) != 0) return Result::damaged;  // somebody else's database
  }
  // An empty file: one a writer has just made and is about to set up.
  if (!create) return Result::absent;
  // Pages freed by evictions go back to the system (incremental_vacuum), so
  // the file's size follows the bound.
  if ((result = execute("PRAGMA auto_vacuum=INCREMENTAL")) != Result::ok) return result;
  {
    // The journal mode can't be switched to WAL inside a transaction, so this comes before the
    // write lock is taken.
    Statement journal(db, "PRAGMA journal_mode=WAL");
    if (!journal.ok()) return resultOf(journal.prepareCode());
    int code = journal.step();
    if (code != SQLITE_ROW) return resultOf(code);
  }
  Transaction transaction(db);
  if (transaction.begun() != Result::ok) return transaction.begun();
  {
    // Two processes can both have read version 0 above. Under the write lock the number is final:
    // the second one finds 1, returns, and its empty transaction is rolled back.
    Statement again(db, "PRAGMA user_version");
    if (!again.ok() || again.step() != SQLITE_ROW) return Result::failed;
    if (again.integerAt(0) == formatVersion) return Result::ok;  // another process was first
  }
  // UNIQUE(name, variant) is what makes put replace a row instead of adding a second, and the
  // index on used serves the eviction order. The version is written in the same transaction as the
  // table, so no other connection sees one without the other.
  const char *schema =
      "CREATE TABLE texts("
      " name BLOB NOT NULL, variant BLOB NOT NULL, identity BLOB NOT NULL, used INTEGER NOT NULL,"
      " form INTEGER NOT NULL, length INTEGER NOT NULL, checksum INTEGER NOT NULL, body BLOB NOT NULL,"
      " UNIQUE(name, variant));"
      "CREATE INDEX texts_by_use ON texts(used);"
      "PRAGMA application_id=1265857644;"
      "PRAGMA user_version=1;"
      "PRAGMA journal_size_limit=4194304;";
  // The SQL string can't use the constants, so this stops the build when they and its literals
  // differ.
  static_assert(applicationId == 1265857644 && formatVersion == 1, "the schema's numbers");
  if ((result = execute(schema)) != Result::ok) return result;
  return transaction.commit();
}

// May be called repeatedly. The volume and index keep their old values, which isOpenOn ignores
// while db is null.
void CacheDatabase::close() {
  if (db) sqlite3_close_v2(db);
  db = nullptr;
  openPath.clear();
}

Result CacheDatabase::execute(const char *sql) { return resultOf(sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }

Result CacheDatabase::find(const CacheKey &key, StoredText *stored, int64_t *lastUse) {
  if (!db) return Result::failed;
  // put refuses such keys, so no entry can exist for them.
  if (!fits(key.name) || !fits(key.variant)) return Result::absent;
  Statement query(db, "SELECT identity, form, length, checksum, body, used FROM texts WHERE name=?1 AND variant=?2");
  if (!query.ok()) return resultOf(query.prepareCode());
  query.text(1, key.name);
  query.text(2, key.variant);
  int code = query.step();
  if (code == SQLITE_DONE) return Result::absent;
  if (code != SQLITE_ROW) return resultOf(code);
  if (query.blobAt(0) != key.identity) return Result::absent;  // the file has changed since
  // Values out of range are the entry's damage, which unpackText finds.
  int64_t form = query.integerAt(1), length = query.integerAt(2);
  // A stored form of 300 becomes -1, and a negative length becomes UINT64_MAX, so that narrowing
  // can't turn a bad value into a plausible one.
  stored->form = form >= 0 && form <= 255 ? static_cast<int>(form) : -1;
  stored->length = length >= 0 ? static_cast<uint64_t>(length) : UINT64_MAX;
  stored->checksum = static_cast<uint32_t>(query.integerAt(3));
  stored->body = query.blobAt(4);
  *lastUse = query.integerAt(5);
  return Result::ok;
}

Result CacheDatabase::put(const CacheKey &key, const StoredText &stored, uint64_t sizeLimit) {
  if (!db) return Result::failed;
  if (!fits(key.name) || !fits(key.variant) || !fits(key.identity) || !fits(stored.body)) return Result::failed;
  // Declared before the statement, so on an early return the statement is finalized first and the
  // rollback follows.
  Transaction transaction(db);
  if (transaction.begun() != Result::ok) return transaction.begun();
  Statement insert(db,
                   "INSERT OR REPLACE INTO texts(name, variant, identity, used, form, length, checksum, body)"
                   " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!insert.ok()) return resultOf(insert.prepareCode());
  insert.text(1, key.name);
  insert.text(2, key.variant);
  insert.text(3, key.identity);
  insert.integer(4, static_cast<int64_t>(time(nullptr)));
  insert.integer(5, stored.form);
  insert.integer(6, static_cast<int64_t>(stored.length));
  insert.integer(7, stored.checksum);
  insert.text(8, stored.body);
  int code = insert.step();
  if (code != SQLITE_DONE) return resultOf(code);
  // REPLACE deletes the old row and inserts a new one; its rowid is passed on so that eviction
  // spares the text just stored.
  Result result = evictOver(sizeLimit, sqlite3_last_insert_rowid(db));
  if (result != Result::ok) return result;
  if ((result = transaction.commit()) != Result::ok) return result;
  // Outside the transaction: give the freed pages back to the system.
  return execute("PRAGMA incremental_vacuum");
}

// Counts only pages that hold data: 1000 pages with 200 on the free list, at 4096 bytes each, give
// 800 * 4096 = 3276800. Deleted rows leave their pages on the free list until the vacuum, so
// page_count alone would not fall during eviction and the loop would empty the table.
Result CacheDatabase::pagesInUse(uint64_t *bytes) {
  int64_t values[3] = {};
  const char *pragmas[3] = {"PRAGMA page_count", "PRAGMA freelist_count", "PRAGMA page_size"};
  for (int i = 0; i < 3; ++i) {
    Statement ask(db, pragmas[i]);
    if (!ask.ok()) return resultOf(ask.prepareCode());
    int code = ask.step();
    if (code != SQLITE_ROW) return resultOf(code);
    values[i] = ask.integerAt(0);
  }
  *bytes = static_cast<uint64_t>(values[0] - values[1]) * static_cast<uint64_t>(values[2]);
  return Result::ok;
}

// Deletes one row per pass and measures again, because rows differ in size. Times are whole
// seconds, so rows used in the same second go in rowid order.
Result CacheDatabase::evictOver(uint64_t sizeLimit, int64_t keep) {
  for (;;) {
    uint64_t inUse = 0;
    Result result = pagesInUse(&inUse);
    if (result != Result::ok || inUse <= sizeLimit) return result;
    Statement evict(db,
                    "DELETE FROM texts WHERE rowid IN"
                    " (SELECT rowid FROM texts WHERE rowid != ?1 ORDER BY used, rowid LIMIT 1)");
    if (!evict.ok()) return resultOf(evict.prepareCode());
    evict.integer(1, keep);
    int code = evict.step();
    if (code != SQLITE_DONE) return resultOf(code);
    // A single text larger than the limit therefore stays, and the result is still ok.
    if (sqlite3_changes(db) == 0) return Result::ok;  // the new entry alone is left
  }
}

Result CacheDatabase::touch(const CacheKey &key) {
  if (!db) return Result::failed;
  Statement update(db, "UPDATE texts SET used=?3 WHERE name=?1 AND variant=?2");
  if (!update.ok()) return resultOf(update.prepareCode());
  update.text(1, key.name);
  update.text(2, key.variant);
  update.integer(3, static_cast<int64_t>(time(nullptr)));
  // Updating no row also ends in SQLITE_DONE, so a missing entry gives ok.
  return resultOf(update.step());
}

// The checksum keeps a caller that found a bad entry from deleting a good one that another
// connection has stored under the same key since.
Result CacheDatabase::drop(const CacheKey &key, uint32_t checksum) {
  if (!db) return Result::failed;
  Statement remove(db, "DELETE FROM texts WHERE name=?1 AND variant=?2 AND checksum=?3");
  if (!remove.ok()) return resultOf(remove.prepareCode());
  remove.text(1, key.name);
  remove.text(2, key.variant);
  remove.integer(3, checksum);
  return resultOf(remove.step());
}

Result CacheDatabase::clear() {
  if (!db) return Result::failed;
  // The order matters: deleting puts the pages on the free list, the vacuum cuts them off the
  // file, and the checkpoint then moves the log's contents into the database and truncates the
  // log.
  Result result = execute("DELETE FROM texts");
  if (result != Result::ok) return result;
  if ((result = execute("PRAGMA incremental_vacuum")) != Result::ok) return result;
  return execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

Result CacheDatabase::count(uint64_t *entries, uint64_t *textBytes, uint64_t *storedBytes) {
  if (!db) return Result::failed;
  // The sum over an empty table is NULL, which coalesce turns into 0. The first sum adds the
  // column length, the second the size of each body as stored.
  Statement query(db, "SELECT count(*), coalesce(sum(length), 0), coalesce(sum(length(body)), 0) FROM texts");
  if (!query.ok()) return resultOf(query.prepareCode());
  int code = query.step();
  if (code != SQLITE_ROW) return resultOf(code);
  *entries = static_cast<uint64_t>(query.integerAt(0));
  *textBytes = static_cast<uint64_t>(query.integerAt(1));
  *storedBytes = static_cast<uint64_t>(query.integerAt(2));
  return Result::ok;
}

// The log goes before the database, so that a new file made at the same path doesn't meet an old
// log.
void removeDatabaseFiles(const std::string &path) {
  platform::removeFile(path + "-wal");
  platform::removeFile(path + "-shm");
  platform::removeFile(path);
}

}  // namespace kestrel
