// The text cache on its own: texts come back only for their key, damaged
// entries and databases are never served, the size stays bounded, and two
// processes, several threads, a full disk or a process killed in the middle
// of a store leave it sound.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/FaultyFiles.h"
#include "support/PdfWriter.h"
#include "textcache/TextCache.h"

namespace kestrel {
namespace {

using testing::TempDir;
using testing::fileFaults;

// Returns false and leaves `bytes` as it was when the file cannot be opened; otherwise what
// `bytes` held before is replaced.
bool readWhole(const std::string &path, std::string *bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::vector<char> bytesOf(const std::string &s) { return std::vector<char>(s.begin(), s.end()); }

// The defaults let a test change one part of the key and keep the others equal.
CacheKey keyOf(const std::string &name, const std::string &variant = "UTF-8 build A",
               const std::string &identity = "size 100 time 5") {
  return CacheKey{name, variant, identity};
}

// Text that does not compress: a stored entry takes about its length.
std::string noise(size_t length, unsigned seed) {
  // The generator's output is fixed by its seed, so a test can call this again with the same
  // arguments to get the expected text instead of keeping a copy.
  std::mt19937 random(seed);
  std::string s(length, '\0');
  for (char &c : s) c = static_cast<char>(random() & 0xFF);
  return s;
}

// Some text of its own for every number.
std::string textFor(int i) {
  std::string text;
  // The number stands in each line because lengths repeat: 1 and 51 both give 21 lines, yet their
  // texts differ.
  for (int k = 0; k < 20 + i % 50; ++k) text += "entry " + std::to_string(i) + " line " + std::to_string(k) + "\n";
  return text;
}

// `form` stays -1 unless find() sets it, so a form that was never filled in does not pass for the
// stored one.
struct Found {
  bool hit = false;
  int form = -1;
  std::string text;
};

Found lookUp(TextCache &cache, const CacheKey &key) {
  Found found;
  std::vector<char> text;
  found.hit = cache.find(key, &found.form, &text);
  // Copied on a miss too, so a test that expects an empty text has to check `hit` as well.
  found.text.assign(text.begin(), text.end());
  return found;
}

// The store is carried out by the cache's writer; waiting for it here lets the next lookup or SQL
// statement see the outcome. It reports no failure: tests learn of one by looking the key up.
void storeNow(TextCache &cache, const CacheKey &key, const std::string &text, int form = 1) {
  cache.store(key, form, bytesOf(text));
  cache.waitForWriter();
}

// SQL on the cache's database from outside, as another program would.
std::string runSql(const std::string &file, const std::string &sql) {
  // Gives one line per result row with "|" between columns, and NULL as nothing: a row of 1 and
  // NULL becomes "1|". Errors are not reported, so a failed open yields an empty string. Opening a
  // path that does not exist creates the database, which the test of a foreign format relies on.
  sqlite3 *db = nullptr;
  std::string out;
  if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
    // Waits up to two seconds for a lock held by a cache that has the same file open.
    sqlite3_busy_timeout(db, 2000);
    sqlite3_exec(
        db, sql.c_str(),
        [](void *result, int columns, char **values, char **) {
          std::string &s = *static_cast<std::string *>(result);
          for (int i = 0; i < columns; ++i) s += (i ? "|" : "") + std::string(values[i] ? values[i] : "");
          s += "\n";
          return 0;
        },
        &out, nullptr);
  }
  sqlite3_close(db);
  return out;
}

// The file faults are state shared by the whole process, so they are cleared on both sides of each
// test. TearDown runs before the members are destroyed, so no fault is active when `dir` is
// removed.
class TextCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { fileFaults().reset(); }
  void TearDown() override { fileFaults().reset(); }

  CacheSettings settingsFor(const std::string &folder, uint64_t limit = uint64_t(512) << 20) {
    CacheSettings settings;
    settings.folder = folder;
    settings.sizeLimit = limit;
    return settings;
  }
  // Holds for tests that put their cache in `dir.file("cache")`; those with a folder of their own
  // build the path themselves.
  std::string databaseFile() const { return dir.file("cache/") + textCacheFileName; }
  uint64_t entries(TextCache &cache) { return cache.summarize().entries; }

  TempDir dir;
};

TEST_F(TextCacheTest, TextComesBackForItsOwnKeyOnly) {
  TextCache cache(settingsFor(dir.file("cache")));
  std::string text = "Le garçon a déjà reçu la lettre.\n\f\n";
  CacheKey key = keyOf("/docs/a.pdf");
  EXPECT_FALSE(lookUp(cache, key).hit);
  storeNow(cache, key, text, 1);
  Found found = lookUp(cache, key);
  ASSERT_TRUE(found.hit);
  EXPECT_EQ(found.text, text);
  EXPECT_EQ(found.form, 1);

  // Each of these keys differs from the stored one in a single part, so a comparison that skips
  // that part shows up as a hit.
  struct Other {
    const char *what;
    CacheKey key;
  } others[] = {
      {"another file", keyOf("/docs/b.pdf")},
      {"a name that only begins alike", keyOf("/docs/a.pdf.bak")},
      {"other settings or another build", keyOf("/docs/a.pdf", "Latin1 build A")},
      {"the file changed", keyOf("/docs/a.pdf", "UTF-8 build A", "size 100 time 6")},
  };
  for (const Other &other : others) EXPECT_FALSE(lookUp(cache, other.key).hit) << other.what;

  // The file's new state replaces the old: one entry per file and variant.
  CacheKey changed = keyOf("/docs/a.pdf", "UTF-8 build A", "size 120 time 9");
  // Name and variant are the same and the identity is new. The count of 1 below shows that the old
  // entry was replaced, not left beside the new one.
  storeNow(cache, changed, "new text\n", 2);
  EXPECT_FALSE(lookUp(cache, key).hit);
  EXPECT_EQ(lookUp(cache, changed).text, "new text\n");
  EXPECT_EQ(entries(cache), 1u);

  // Empty and long texts come back whole.
  storeNow(cache, keyOf("/docs/empty.pdf"), "");
  Found empty = lookUp(cache, keyOf("/docs/empty.pdf"));
  EXPECT_TRUE(empty.hit);
  EXPECT_EQ(empty.text, "");
  // About 3 MB that do not compress, followed by lines that do, so both kinds of content pass
  // through one entry.
  std::string large = noise(3 << 20, 7) + textFor(3);
  storeNow(cache, keyOf("/docs/large.pdf"), large);
  EXPECT_EQ(lookUp(cache, keyOf("/docs/large.pdf")).text, large);
}

TEST_F(TextCacheTest, DamagedEntriesAreDroppedNeverServed) {
  struct Damage {
    const char *what;
    // Names are stored as blobs, and in SQLite a text value never equals a blob: without the CAST
    // the WHERE would match no row. The first statement replaces bytes 21 and 22 and keeps the
    // body's length. The one that copies from b.pdf leaves body, length and checksum agreeing with
    // each other, so the mismatch lies in the key alone.
    const char *sql;  // on the entry of a.pdf
  } damages[] = {
      {"a byte of the text flipped",
       "UPDATE texts SET body = substr(body, 1, 20) || x'5A5A' || substr(body, 23) WHERE name = CAST('a.pdf' AS BLOB)"},
      {"the text cut short", "UPDATE texts SET body = substr(body, 1, length(body) - 9) WHERE name = CAST('a.pdf' AS BLOB)"},
      {"no text at all", "UPDATE texts SET body = x'' WHERE name = CAST('a.pdf' AS BLOB)"},
      {"the checksum off by one", "UPDATE texts SET checksum = checksum + 1 WHERE name = CAST('a.pdf' AS BLOB)"},
      {"the length off by one", "UPDATE texts SET length = length + 1 WHERE name = CAST('a.pdf' AS BLOB)"},
      {"another cut into values", "UPDATE texts SET form = 2 WHERE name = CAST('a.pdf' AS BLOB)"},
      {"the text, length and checksum of another file",
       "UPDATE texts SET (body, length, checksum) = (SELECT body, length, checksum FROM texts WHERE name = "
       "CAST('b.pdf' AS BLOB)) WHERE name = CAST('a.pdf' AS BLOB)"},
      {"a length past any text", "UPDATE texts SET length = 1 << 40 WHERE name = CAST('a.pdf' AS BLOB)"},
  };
  for (const Damage &damage : damages) {
    TempDir folder;
    TextCache cache(settingsFor(folder.path()));
    std::string a = textFor(1) + textFor(2), b = textFor(3);
    storeNow(cache, keyOf("a.pdf"), a);
    storeNow(cache, keyOf("b.pdf"), b);
    // The cache has the database open while the entry is changed behind its back.
    runSql(folder.file(textCacheFileName), damage.sql);
    EXPECT_FALSE(lookUp(cache, keyOf("a.pdf")).hit) << damage.what;
    // The miss comes back at once, but the removal may still be with the writer; the count is
    // right once it has finished. The one entry left is b.pdf.
    cache.waitForWriter();
    EXPECT_EQ(entries(cache), 1u) << damage.what << ": the damaged entry stays";
    EXPECT_EQ(lookUp(cache, keyOf("b.pdf")).text, b) << damage.what;
  }
}

TEST_F(TextCacheTest, DamagedDatabaseIsSetAsideAndMadeAnew) {
  struct Damage {
    const char *what;
    // Receives the intact file's bytes, so a case can keep a part of them: the last one overwrites
    // just the 100 bytes of SQLite's file header, the third keeps the first 4096 bytes.
    std::string (*bytes)(const std::string &sound);  // the file's new bytes
  } damages[] = {
      {"not a database", [](const std::string &) { return noise(16384, 3); }},
      {"cut short", [](const std::string &sound) { return sound.substr(0, 5000); }},
      {"pages overwritten",
       [](const std::string &sound) { return sound.substr(0, 4096) + noise(sound.size() - 4096, 4); }},
      {"header damaged", [](const std::string &sound) { return std::string(100, '\x7F') + sound.substr(100); }},
  };
  for (const Damage &damage : damages) {
    TempDir folder;
    std::string file = folder.file(textCacheFileName);
    {
      // The block closes this cache before its file is rewritten.
      TextCache cache(settingsFor(folder.path()));
      storeNow(cache, keyOf("a.pdf"), textFor(1));
    }
    // Moves what is in the write-ahead log into the main file and empties the log. Otherwise
    // `sound` could lack the entry, and pages left in the log could cover up the damage.
    runSql(file, "PRAGMA wal_checkpoint(TRUNCATE)");
    std::string sound;
    ASSERT_TRUE(readWhole(file, &sound));
    ASSERT_TRUE(testing::writeFile(file, damage.bytes(sound)));

    TextCache cache(settingsFor(folder.path()));
    EXPECT_FALSE(lookUp(cache, keyOf("a.pdf")).hit) << damage.what;
    cache.waitForWriter();
    // A miss alone would also come from a cache that had given up; a store that comes back shows
    // that a working database took the damaged one's place.
    storeNow(cache, keyOf("b.pdf"), textFor(2));
    EXPECT_EQ(lookUp(cache, keyOf("b.pdf")).text, textFor(2)) << damage.what;
    EXPECT_EQ(runSql(file, "PRAGMA integrity_check"), "ok\n") << damage.what;
  }

  // A database of another format under the cache's name goes the same way.
  TempDir folder;
  std::string file = folder.file(textCacheFileName);
  // This is a valid SQLite file with a table of the expected name but other columns, so neither
  // the file header nor the table's name gives it away.
  runSql(file, "CREATE TABLE texts(x); INSERT INTO texts VALUES('old')");
  TextCache cache(settingsFor(folder.path()));
  EXPECT_FALSE(lookUp(cache, keyOf("a.pdf")).hit);
  cache.waitForWriter();
  storeNow(cache, keyOf("a.pdf"), textFor(1));
  EXPECT_EQ(lookUp(cache, keyOf("a.pdf")).text, textFor(1));
}

TEST_F(TextCacheTest, MissingFolderIsMadeForTheUserAlone) {
  // None of the three levels exists yet, so the parents have to be made too.
  std::string folder = dir.file("a/b/kestrel");
  TextCache cache(settingsFor(folder));
  storeNow(cache, keyOf("a.pdf"), textFor(1));
  EXPECT_EQ(lookUp(cache, keyOf("a.pdf")).text, textFor(1));
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The log holds copies of database pages, stored texts among them, so it must be as private as
  // the database itself.
  for (const char *suffix : {"", "-wal", "-shm"}) {
    std::string file = folder + "/" + textCacheFileName + suffix;
    if (stat(file.c_str(), &st) != 0) continue;  // the log and index may be gone once no one has the file open
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
}

// A cache that cannot be written or read costs its speed-up and nothing
// else; what it held before is still served once it can be read again.
TEST_F(TextCacheTest, FolderThatCannotBeUsedOnlyMisses) {
  // A plain file where a folder is needed makes the path unusable even for root, whom permission
  // bits would not stop.
  ASSERT_TRUE(testing::writeFile(dir.file("plain-file"), "x"));
  TextCache nowhere(settingsFor(dir.file("plain-file/kestrel")));
  storeNow(nowhere, keyOf("a.pdf"), textFor(1));
  EXPECT_FALSE(lookUp(nowhere, keyOf("a.pdf")).hit);
  EXPECT_FALSE(nowhere.summarize().readable);

  TextCache cache(settingsFor(dir.file("cache")));
  storeNow(cache, keyOf("a.pdf"), textFor(1));
  {
    // A process that starts while the folder cannot be written or read.
    fileFaults().refuseOpens = true;
    TextCache readOnly(settingsFor(dir.file("cache")));
    EXPECT_FALSE(lookUp(readOnly, keyOf("a.pdf")).hit);
    storeNow(readOnly, keyOf("b.pdf"), textFor(2));
    // Faults end before `readOnly` is destroyed, so its closing runs under normal conditions.
    fileFaults().reset();
  }
  // `cache` was in use before the opens were refused and has to go on serving; b.pdf, stored
  // during the refusal, must not turn up.
  EXPECT_EQ(lookUp(cache, keyOf("a.pdf")).text, textFor(1));
  EXPECT_FALSE(lookUp(cache, keyOf("b.pdf")).hit);
  EXPECT_EQ(runSql(databaseFile(), "PRAGMA integrity_check"), "ok\n");
}

TEST_F(TextCacheTest, FullDiskKeepsWhatWasStored) {
  TextCache cache(settingsFor(dir.file("cache")));
  storeNow(cache, keyOf("a.pdf"), textFor(1));
  // Each amount is below the 1,048,576 bytes of big.pdf, which does not compress, so the store
  // runs out of room each time, but at a different point.
  for (long room : {0L, 4096L, 40000L, 300000L}) {
    fileFaults().reset();
    fileFaults().writableBytes = room;
    storeNow(cache, keyOf("big.pdf"), noise(1 << 20, 5));
    EXPECT_EQ(lookUp(cache, keyOf("a.pdf")).text, textFor(1)) << room;
    EXPECT_FALSE(lookUp(cache, keyOf("big.pdf")).hit) << room;
  }
  fileFaults().reset();
  EXPECT_EQ(runSql(databaseFile(), "PRAGMA integrity_check"), "ok\n");
  // The same store succeeds once there is room: earlier failures must not have switched the cache
  // off.
  storeNow(cache, keyOf("big.pdf"), noise(1 << 20, 5));
  EXPECT_EQ(lookUp(cache, keyOf("big.pdf")).text, noise(1 << 20, 5));
}

TEST_F(TextCacheTest, LeastRecentlyUsedLeaveFirstAndTheSizeStaysBounded) {
  const uint64_t limit = 1 << 20;
  TextCache cache(settingsFor(dir.file("cache"), limit));
  // Six texts take 900,000 of the 1,048,576 bytes; a seventh would make 1,050,000.
  const size_t textSize = 150000;  // six fit in the bound
  for (int i = 0; i < 6; ++i) storeNow(cache, keyOf("f" + std::to_string(i)), noise(textSize, i));
  // f1 is read again after a while: it is then the most recently used.
  runSql(databaseFile(), "UPDATE texts SET used = used - 3600");
  EXPECT_TRUE(lookUp(cache, keyOf("f1")).hit);
  // The renewed mark has to be in the database before the next stores choose what leaves.
  cache.waitForWriter();
  for (int i = 6; i < 9; ++i) storeNow(cache, keyOf("f" + std::to_string(i)), noise(textSize, i));

  std::vector<int> kept;
  for (int i = 0; i < 9; ++i)
    if (lookUp(cache, keyOf("f" + std::to_string(i))).hit) kept.push_back(i);
  // Storing f6, f7 and f8 pushes out three entries, the oldest by use: f0, f2 and f3. f1 would
  // have been second to go but for its lookup.
  EXPECT_EQ(kept, (std::vector<int>{1, 4, 5, 6, 7, 8}));
  runSql(databaseFile(), "PRAGMA wal_checkpoint(TRUNCATE)");
  // Counts the file's pages, free ones included, so space that was emptied but not given back
  // counts against the bound. The check allows 64 KB on top of it.
  std::string size = runSql(databaseFile(), "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size");
  EXPECT_LE(std::stoull(size), limit + 64 * 1024);

  // A text larger than a quarter of the bound is not kept at all.
  storeNow(cache, keyOf("huge"), noise(limit / 3, 99));
  // A third of the bound is 349,525 bytes, over the quarter of 262,144. f8 must still be there: a
  // refused text pushes nothing out.
  EXPECT_FALSE(lookUp(cache, keyOf("huge")).hit);
  EXPECT_TRUE(lookUp(cache, keyOf("f8")).hit);
}

// Two file managers: one process stores while the other reads; every text
// found is the text of its own key.
TEST_F(TextCacheTest, SecondProcessWritingWhileTheFirstReads) {
  const int count = 150;
  TextCache cache(settingsFor(dir.file("cache")));
  storeNow(cache, keyOf("seed"), textFor(0));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child opens a cache of its own because an SQLite connection must not be carried across
    // fork().
    TextCache writer(settingsFor(dir.file("cache")));
    for (int i = 0; i < count; ++i) storeNow(writer, keyOf("f" + std::to_string(i)), textFor(i));
    // Leaves without running destructors: the child's copies of the TempDir objects would remove
    // folders the parent still uses.
    _exit(0);
  }
  int hits = 0, status = 0;
  // With WNOHANG waitpid returns 0 while the child runs, so the lookups overlap its stores; the
  // call that ends the loop also fills in `status`.
  while (waitpid(child, &status, WNOHANG) == 0) {
    for (int i = 0; i < count; i += 7) {
      Found found = lookUp(cache, keyOf("f" + std::to_string(i)));
      // A miss is fine here, as the child may not have got to this entry yet.
      if (!found.hit) continue;
      ++hits;
      ASSERT_EQ(found.text, textFor(i));
    }
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int i = 0; i < count; ++i) EXPECT_EQ(lookUp(cache, keyOf("f" + std::to_string(i))).text, textFor(i)) << i;
  EXPECT_EQ(runSql(databaseFile(), "PRAGMA integrity_check"), "ok\n");
}

TEST_F(TextCacheTest, ProcessKilledWhileStoringLeavesASoundCache) {
  // Killing at different write counts stops the store at different stages, from its first write to
  // far into the big text.
  for (long killAt : {1L, 2L, 5L, 20L, 60L, 200L}) {
    TempDir folder;
    TextCache cache(settingsFor(folder.path()));
    storeNow(cache, keyOf("a.pdf"), textFor(1));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TextCache writer(settingsFor(folder.path()));
      fileFaults().reset();
      // Set after fork(), so it changes the child's copy of the faults and the parent's cache
      // writes undisturbed.
      fileFaults().killAtWrite = killAt;
      storeNow(writer, keyOf("big.pdf"), noise(2 << 20, 1));
      storeNow(writer, keyOf("b.pdf"), textFor(2));
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that got through both stores would exit with 0 and fail this check, so it also
    // proves that the kill took place.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << killAt;
    EXPECT_EQ(lookUp(cache, keyOf("a.pdf")).text, textFor(1)) << killAt;
    Found big = lookUp(cache, keyOf("big.pdf"));
    // The kill may fall before or after the entry was committed, so both hit and miss are right; a
    // partial text is not.
    if (big.hit) EXPECT_EQ(big.text, noise(2 << 20, 1)) << killAt;
    // Storing again shows that the dead process left no lock behind that blocks others.
    storeNow(cache, keyOf("c.pdf"), textFor(3));
    EXPECT_EQ(lookUp(cache, keyOf("c.pdf")).text, textFor(3)) << killAt;
    EXPECT_EQ(runSql(folder.file(textCacheFileName), "PRAGMA integrity_check"), "ok\n") << killAt;
  }
}

TEST_F(TextCacheTest, ThreadsOfOneHostShareTheCache) {
  TextCache cache(settingsFor(dir.file("cache")));
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, &wrong, t] {
      for (int round = 0; round < 40; ++round) {
        // Each thread has ten keys of its own and meets each four times: thread 2 uses 2000 to
        // 2009. The threads share the cache object, not the entries.
        int i = t * 1000 + round % 10;
        Found found = lookUp(cache, keyOf("f" + std::to_string(i)));
        if (found.hit && found.text != textFor(i)) ++wrong;
        // Stores without waiting, so that requests from four threads pile up at the writer.
        if (!found.hit) cache.store(keyOf("f" + std::to_string(i)), 1, bytesOf(textFor(i)));
      }
    });
  }
  // After the joins no new store can arrive, so the wait below covers the last of them.
  for (std::thread &thread : threads) thread.join();
  cache.waitForWriter();
  EXPECT_EQ(wrong.load(), 0);
  // A store the writer had no room for is simply not kept; kept or stored
  // now, each text comes back as its own.
  for (int t = 0; t < 4; ++t) {
    for (int k = 0; k < 10; ++k) {
      int i = t * 1000 + k;
      if (!lookUp(cache, keyOf("f" + std::to_string(i))).hit) storeNow(cache, keyOf("f" + std::to_string(i)), textFor(i));
      EXPECT_EQ(lookUp(cache, keyOf("f" + std::to_string(i))).text, textFor(i));
    }
  }
}

// Another process holding the database longer than a lookup may wait: the
// lookup misses (the host reads the PDF) and the store gives up.
TEST_F(TextCacheTest, DatabaseLockedByAnotherProcessOnlyMisses) {
  {
    // Creates the database with one entry and closes it, so that the other connection can take it
    // over alone.
    TextCache first(settingsFor(dir.file("cache")));
    storeNow(first, keyOf("a.pdf"), textFor(1));
  }
  sqlite3 *other = nullptr;
  ASSERT_EQ(sqlite3_open(databaseFile().c_str(), &other), SQLITE_OK);
  // With a write-ahead log, BEGIN EXCLUSIVE still lets others read; the exclusive locking mode
  // shuts readers out too. The DELETE matches no row and leaves a.pdf in place.
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; DELETE FROM texts WHERE 0;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  TextCache cache(settingsFor(dir.file("cache")));
  EXPECT_FALSE(lookUp(cache, keyOf("a.pdf")).hit);
  storeNow(cache, keyOf("b.pdf"), textFor(2));
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  // In exclusive locking mode COMMIT does not release the file lock; closing the connection does.
  sqlite3_close(other);
  // The same cache object must recover once the lock is gone, and the store it gave up must not
  // appear later.
  EXPECT_EQ(lookUp(cache, keyOf("a.pdf")).text, textFor(1));
  EXPECT_FALSE(lookUp(cache, keyOf("b.pdf")).hit);
}

TEST_F(TextCacheTest, ClearEmptiesTheCache) {
  TextCache cache(settingsFor(dir.file("cache")));
  for (int i = 0; i < 5; ++i) storeNow(cache, keyOf("f" + std::to_string(i)), textFor(i));
  TextCacheSummary before = cache.summarize();
  EXPECT_TRUE(before.readable);
  EXPECT_EQ(before.entries, 5u);
  // textFor() repeats itself line after line, so its texts take less room stored than their full
  // length.
  EXPECT_GT(before.textBytes, before.storedBytes);
  EXPECT_TRUE(cache.clear());
  EXPECT_EQ(cache.summarize().entries, 0u);
  EXPECT_FALSE(lookUp(cache, keyOf("f1")).hit);
}

}  // namespace
}  // namespace kestrel
