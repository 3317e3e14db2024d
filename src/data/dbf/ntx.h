#pragma once
// One NTX index file: the classic 1024-byte-page B-tree (header page with the
// key text, key size and an update counter; pages of items "left page, record
// number, key"). Keys are byte strings of a fixed size, non-unique; equal keys
// are kept in record-number order so that a row's entry can always be found.
//
// Pages are cached (PageCache: a bounded stock of decoded pages over the raw
// pages read); on a local disk, after the first few misses, a page that is
// not cached is read with the pages around it, 64 KiB at a time. In a shared
// open a writer takes a byte lock on the file, drops the cache when the
// update counter moved, and writes the changed pages and then the header
// with a new counter before it lets go. A reader looks at
// the counter (through a mapping of the header page, no system call): when it
// is the one the cache was loaded under and every page it needs is cached, it
// reads without a lock; otherwise it repeats under the read lock, which is the
// only way pages get into the cache. So no stale page survives another
// station's write. A station that rebuilds the index renames a new file into
// place and clears the old file's signature; other stations then reopen.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/dbf/big_buffer.h"
#include "data/dbf/file_handle.h"
#include "data/dbf/index_entry.h"
#include "data/dbf/ntx_page_cache.h"

namespace wb::dbf {

class TempFile;

class NtxIndex {
 public:
  static constexpr int kPageSize = 1024;

  NtxIndex();
  ~NtxIndex();
  NtxIndex(const NtxIndex&) = delete;
  NtxIndex& operator=(const NtxIndex&) = delete;

  // Writes a complete index of `entries` (any order) to a temporary file and
  // renames it onto `path` (or, with `unrenamed`, leaves the rename to the
  // caller and hands over the temporary file). False with `error` set on failure.
  static bool build(const std::string& path, const std::string& keyText, int keySize, int keyDecimals,
                    std::vector<IndexEntry>& entries, std::string& error, bool retireOld = false,
                    std::unique_ptr<TempFile>* unrenamed = nullptr);
  // The same from keys laid end to end, each exactly keySize bytes, and their
  // record numbers (recs[i] belongs to the i-th key; no numbers at all: the
  // i-th key is record i + 1's). The keys' buffer may be used for sorting,
  // and its bytes are undefined afterwards: with room (capacity) for
  // keyRoom(keySize) bytes a key the sort needs no memory of its own.
  // `replaced`, when given,
  // tells whether the new file took the path's place, even when the call
  // failed after the rename (its folder could not be synced).
  static bool buildFromKeys(const std::string& path, const std::string& keyText, int keySize, int keyDecimals,
                            KeyBytes& keys, const RecordNumbers& recs,
                            std::string& error, bool retireOld = false,
                            std::unique_ptr<TempFile>* unrenamed = nullptr, bool* replaced = nullptr);
  static std::size_t keyRoom(int keySize);

  // Opens an existing index. `shared` turns on locking and coherence checks;
  // `network` reads the header and every page under the lock, never through
  // a mapping or a lock-free look (see io.h).
  bool open(const std::string& path, bool shared, std::string& error, bool network = false);
  void close();
  bool isOpen() const { return fd_.valid(); }
  // True after damage was met (a page that cannot be decoded, a page
  // reference outside the file, a loop between pages, keys out of order,
  // leaves at different depths); operations then find nothing, and the
  // table engine raises a fault naming the file and refuses writes until the
  // index is rebuilt. Also true while a failed read stands (readError): the
  // answer of the operation that met it is not to be trusted either.
  bool damaged() const { return damaged_ || readErrno_ != 0; }
  const std::string& damageText() const { return damageText_; }
  // The error number of a read of the file that failed (a page, the header,
  // the file's size, or the open itself after a failed open) when no damage
  // was met besides, else 0. A failed read is no damage: nothing is judged of
  // the file and no write is refused. A read operation's failure stands
  // until the next operation begins, which reads the file again. A write
  // operation that meets one changes nothing more (what it had written is
  // what a station dying there leaves, which readers take for the tree
  // before or after), and its failure stands until forgotten, so a caller
  // that made several calls still sees it.
  int readError() const { return damaged_ ? 0 : readErrno_; }
  // After a failed open: the error number of the open call when it failed.
  int openError() const { return openErrno_; }
  // The failed read has been told: the next operation reads the file again.
  void forgetReadFailure();
  // A change that a failed read cut short leaves the index disagreeing with
  // its table: the failure becomes damage, and writes are refused until the
  // index is rebuilt.
  void keepReadFailureAsDamage();
  // The error number of a page or header write that failed (the index is
  // then damaged: what is on disk is a prefix of the change), else 0.
  int writeError() const { return writeErrno_; }
  // After a failed page write: forgets the change and the cache, so the
  // index is read again as its file holds it. What a write-back leaves on
  // disk when it stops is what a station dying there leaves, which readers
  // and the next writer take for the tree before or after the change. The
  // caller then finds out which it is (`contains`) and goes on from there.
  void dropFailedWrite();
  // For damage that the table sees (an entry for a record past the last).
  // It stays, whatever other stations write to the index, until the file is
  // replaced by a rebuild: every write through it is refused meanwhile.
  void markDamaged(const std::string& why) {
    setDamaged(why);
    judged_ = true;
  }

  const std::string& path() const { return path_; }
  const std::string& keyText() const { return keyText_; }
  int keySize() const { return keySize_; }
  int keyDecimals() const { return keyDec_; }
  int maxItems() const { return maxItems_; }

  void insert(std::string_view key, std::uint32_t rec);
  bool remove(std::string_view key, std::uint32_t rec);

  bool first(IndexEntry& out);
  bool last(IndexEntry& out);
  bool next(const IndexEntry& cur, IndexEntry& out);  // smallest entry above cur
  bool prev(const IndexEntry& cur, IndexEntry& out);  // largest entry below cur
  // First entry whose first prefix.size() key bytes are >= prefix.
  bool lowerBound(std::string_view prefix, IndexEntry& out);
  // First entry whose key prefix is above `prefix` (every key that begins with it is skipped).
  bool upperBound(std::string_view prefix, IndexEntry& out);
  // 1-based place of `cur` in key order, 0 when absent.
  long position(const IndexEntry& cur);
  // True when `cur` (its key and record) is in the index.
  bool contains(const IndexEntry& cur);
  long count();
  // Changes whenever any open of the file changes the index: as last seen,
  // and as it stands now (read under the lock).
  std::uint32_t changeCount() const { return counter_; }
  std::uint32_t freshChangeCount();

  // The rewrite of an existing record's entry from one key to another goes
  // out in steps (the new entry, the record, then the old entry's removal:
  // area_rewrite.cpp), and a station may die between them. While both
  // entries may be in the tree, the header names the record and both keys,
  // so that the next writer can remove the one its record no longer holds
  // (ntx_rewrite.cpp).
  struct RewriteNote {
    std::uint32_t rec = 0;
    std::string from, to;
  };
  // Notes a rewrite of `rec`'s entry (one header write). False when the
  // header has no room left for another note (nothing is written then) or
  // the write failed (writeError()).
  bool noteRewrite(std::uint32_t rec, std::string_view from, std::string_view to);
  // Takes the note of `rec` out (one header write, none when there is no such note).
  void dropRewriteNote(std::uint32_t rec);
  // The notes in the header now (read under the lock; none without a lock
  // or a system call when the mapped header shows none).
  std::vector<RewriteNote> rewriteNotes();

  // Walks the whole tree and returns a description of the first broken rule
  // (order, fill, equal leaf depth, entry count), or "" when sound.
  std::string check(long* entries = nullptr);

  // For a durable commit: writes pending pages and gives the descriptor to
  // sync when this open has written to the file since its last sync, else -1.
  // markSynced() records that the sync took place.
  int prepareSync();
  void markSynced() { unsynced_ = false; }

  // How many decoded pages the cache keeps between operations when they can
  // be decoded again from pages read ahead (PageCache::kKeepPages unless set).
  void keepDecodedPages(std::size_t pages) { cache_.setKeep(pages); }
  std::size_t decodedPages() const { return cache_.decoded(); }

 private:
  using Page = IndexPage;
  class Guard;
  friend class Guard;
  // The upper bound a page's entries lie below: the parent's entry right of
  // it, or the parent's own bound for its rightmost child; none (key null)
  // on the rightmost spine. Points into a cached page of the descent above.
  struct Bound {
    const char* key = nullptr;
    std::uint32_t rec = 0;
  };
  Bound boundAt(const Page* p, int i, Bound up) const;

  Page* load(std::uint32_t off);
  Page* cached(std::uint32_t off) const;  // the page if it is in the cache, else null
  void dropPages();
  Page* alloc();
  void freePage(Page* p);
  void markDirty(Page* p);
  enum { kFailed, kFresh, kReplaced, kBusy };
  template <class Body>
  auto readOp(Body body);
  bool writeHeader();
  void writeFailed(std::int64_t off);
  void readFailed(const std::string& what, int err);
  void dropChange();
  void mapHeader();
  void unmapHeader();
  int refresh();
  bool reopen();
  bool writeBack();
  bool putPage(std::uint32_t off);
  void writeNow(std::initializer_list<Page*> pages);
  void writeHeaderNow();
  int cmpEntry(const Page* p, int i, std::string_view key, std::uint32_t rec) const;
  Page* child(const Page* p, int i, int depth, Bound up);
  void dropStaleTail(Page* c, Bound hi);
  void dropStaleHead(Page* c);
  void finishSplits();
  template <class Pick>
  bool descend(IndexEntry& out, Pick pick);
  bool prefixBound(std::string_view prefix, bool pastEqual, IndexEntry& out);
  void setCursor(const Page* leaf, int item);
  bool stepFromCursor(const IndexEntry& cur, IndexEntry& out);
  bool atLeaf(const Page* p, int depth);
  int lb(const Page* p, std::string_view key, std::uint32_t rec) const;
  bool insertRec(Page* p, Bound hi, std::string_view key, std::uint32_t rec, int depth, std::string& upKey,
                 std::uint32_t& upRec, std::uint32_t& upRight);
  bool removeRec(Page* p, Bound hi, std::string_view key, std::uint32_t rec, int depth);
  void fixChild(Page* p, int i, Bound hi);
  long countRec(Page* p, int depth, Bound hi);
  std::string checkFreeList(Page* root);
  std::string checkRec(Page* p, Bound bound, int depth, int& leafDepth, const IndexEntry* lo, const IndexEntry* hi,
                       long& n, bool isRoot);
  void setDamaged(const std::string& why);
  int noteSlots() const;
  char* noteSlot(char* header, int slot) const;
  void encode(const Page& p, char* out) const;
  bool decode(std::uint32_t off, const char* in, Page& p) const;

  FileHandle fd_;
  std::string path_;
  bool shared_ = false;
  bool network_ = false;
  int height_ = -1;  // depth of the leaves, learnt on the first descent after a refresh
  std::string keyText_;
  int keySize_ = 0;
  int keyDec_ = 0;
  int maxItems_ = 0;
  int half_ = 0;
  std::uint32_t root_ = 0;
  std::uint32_t freeHead_ = 0;
  std::uint32_t counter_ = 0;
  std::int64_t fileEnd_ = 0;
  std::uint64_t gen_ = 1;
  // The leaf item of the last entry that first, next or a descent gave, while
  // the cache stays as it was then: the next entry of that leaf needs no descent.
  std::uint32_t cursorPage_ = 0;
  int cursorItem_ = -1;
  std::uint64_t cursorGen_ = 0;
  PageCache cache_;
  int ops_ = 0;  // operations under way (a Guard each)
  std::vector<std::uint32_t> dirty_;
  std::vector<std::uint32_t> fresh_;  // pages allocated since the last write-back
  bool headerDirty_ = false;
  std::uint32_t diskRoot_ = 0;  // the root the header on disk names
  bool reusedFree_ = false;     // a page was taken from the free list since the last write-back
  bool optimistic_ = false;  // inside a lock-free read
  bool writing_ = false;     // inside a write under the lock
  std::vector<std::uint32_t> stale_;  // pages met in this write whose disk image holds a dead split's old tail
  void* map_ = nullptr;      // the header page, mapped in shared opens
  bool syncing_ = false;     // synced to disk at least once
  bool unsynced_ = false;    // written since the last sync
  bool raced_ = false;       // a lock-free read needed a page that was not cached
  bool damaged_ = false;
  bool judged_ = false;  // damaged_ as the table judged it: not cleared by a fresh header
  int writeErrno_ = 0;   // a write-back failed with this error
  int readErrno_ = 0;    // a read failed with this error (see readError)
  int openErrno_ = 0;    // the open call failed with this error
  bool readSticky_ = false;  // that read failed in a write operation
  long readFailures_ = 0;    // reads failed since the open, for the guard of a write
  std::string damageText_;
  std::vector<char> header_;
};

}  // namespace wb::dbf
