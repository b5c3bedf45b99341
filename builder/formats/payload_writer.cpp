// The payload writer: entry and jar tables, the name hash table, the data stream's order, and the
// parallel block compression. Blocks are claimed in order by the workers; an entry that crosses
// a block boundary is inflated once, its reader handed from one block's worker to the next.
#include "formats/payload_writer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <memory>
#include <string_view>
#include <unordered_map>

#include <zlib.h>

#include "formats/class_dictionary.h"
#include "io/failure.h"
#include "io/thread_pool.h"
#include "io/utf.h"
#include "launcher/format.h"

namespace quorvel {

namespace {

// The compression of every block: the level `gzip -6` and `pigz -6` use, with half its search
// along each hash chain (64 candidates where level 6 has 128) and a longer match taken without
// looking for a better one after it (64 bytes where level 6 has 16). Measured on 105 MiB of
// class-heavy data in 32 KiB blocks with the dictionary, one thread: 10 % faster than level 6
// and 0.05 % smaller. A chain of 32 is 21 % faster for 0.25 % more bytes, which the payload's
// bound (0.75 of the JARs; 0.748 for 50 MB of Debian JARs) cannot take.
const int kDeflateLevel = 6;
const int kDeflateMemLevel = 8;
const int kDeflateGoodLength = 8, kDeflateLazyLength = 64, kDeflateNiceLength = 128, kDeflateChain = 64;
// The piece of compressed output a worker holds before it goes into the block.
const size_t kOutputWindow = 16 * 1024;
// The piece of an entry's bytes a worker inflates before it goes to the compressor.
const size_t kInputWindow = 16 * 1024;

struct Placed {           // one non-empty file of the data stream, in stream order
    uint32_t jar, entry;  // the entry within its jar
    uint64_t offset, size;
};

// An entry that spans blocks, up to this size, is read whole ahead of its blocks: by the worker
// that takes the block this many blocks before its first, or else by the first of its own blocks'
// workers to come to it. Streamed from block to block instead, each block's worker waited for the
// one before to inflate its piece (115-125 ms of the workers' time in a build of 50 MB on 15
// threads). A larger one streams, so that the bytes held stay bounded whatever the entry: at
// 4 MiB, the peak memory of a resource-heavy build of 18 MB rose from 26 to 33 MiB; at 1 MiB,
// which takes every entry of 50 MB of Debian's class-heavy JARs, to 31 MiB.
const uint64_t kWholeSpanningEntry = 1 << 20;
const size_t kReadAhead = 32;

// The bytes of an entry that spans blocks: read whole, until each of its blocks has taken its
// piece, or through a reader handed on from block to block.
struct Handover {
    std::mutex lock;
    std::condition_variable turn;
    bool whole = false;  // read whole (set before the workers start, never changed)
    enum { kUnread, kReading, kRead } state = kUnread;
    std::unique_ptr<uint8_t[]> bytes;  // the entry, once read whole (in a buffer of `capacity`)
    size_t capacity = 0;
    size_t piecesLeft = 0;  // the blocks that have yet to take their piece of `bytes`
    size_t nextBlock = 0;   // streamed: the block whose piece `source` reads next
    std::unique_ptr<EntrySource> source;
};

// The part of an entry across blocks that lies in one block: in the entry read whole (`entry`
// names it until the piece is done), or in the piece's own buffer.
struct Piece {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t entry = SIZE_MAX;
    Bytes own;
};

// The buffers of entries read whole kept for later ones, at most this much in all.
const size_t kSpareBytes = size_t(2) << 20;

bool IsClassFile(const ZipItem& e) { return !e.directory && e.name.size() > 6 && EndsWith(e.name, ".class"); }

// The index's names, each once, in the order first added, with the last entry of each name that
// the index's entries were numbered with. Looked up in an open table that keeps each name's hash
// and place in the pool, so that a probe compares the bytes of equal hashes only and adds no node
// of its own: two node-based maps of 28,000 names (one for the pool, one for each name's last
// entry) took most of the 20 ms the index took to make while the workers compress.
class NamePool {
  public:
    // Room for the names added, `expected` of them in `bytes` bytes (more only grow the pool).
    NamePool(size_t expected, size_t bytes) {
        size_t slots = 16;
        while (slots < 2 * expected) slots <<= 1;
        slots_.assign(slots, Slot{});
        bytes_.reserve(bytes);
    }
    NamePool() : NamePool(0, 0) {}

    // The name's place in the pool, added there when it is new. With `entry`, the name is that
    // entry's: `last` comes back as the entry numbered with the name before (QV_PAYLOAD_NONE for
    // the first), and the entry is the name's last from then on.
    uint32_t Add(std::string_view text, uint32_t entry = QV_PAYLOAD_NONE, uint32_t* last = nullptr) {
        if (2 * (count_ + 1) > slots_.size()) Grow();
        uint32_t hash = static_cast<uint32_t>(std::hash<std::string_view>()(text));
        size_t mask = slots_.size() - 1, at = hash & mask;
        for (;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.length == kEmpty) {
                slot = {hash, static_cast<uint32_t>(bytes_.size()), static_cast<uint32_t>(text.size()), entry};
                bytes_.insert(bytes_.end(), text.begin(), text.end());
                ++count_;
                if (last) *last = QV_PAYLOAD_NONE;
                return slot.offset;
            }
            if (slot.hash == hash && slot.length == text.size() &&
                std::equal(text.begin(), text.end(), bytes_.begin() + slot.offset)) {
                if (last) {
                    *last = slot.last;
                    slot.last = entry;
                }
                return slot.offset;
            }
        }
    }
    const Bytes& bytes() const { return bytes_; }

  private:
    static const uint32_t kEmpty = UINT32_MAX;
    struct Slot {
        uint32_t hash = 0, offset = 0, length = kEmpty, last = QV_PAYLOAD_NONE;
    };
    void Grow() {
        std::vector<Slot> old(2 * slots_.size());
        old.swap(slots_);
        size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.length == kEmpty) continue;
            size_t at = slot.hash & mask;
            while (slots_[at].length != kEmpty) at = (at + 1) & mask;
            slots_[at] = slot;
        }
    }
    Bytes bytes_;
    std::vector<Slot> slots_;
    size_t count_ = 0;
};

// The compressor of one worker's blocks: each block starts from a copy of one state made once,
// set up with the tuning and the dictionary, instead of setting the dictionary again (which
// hashes every one of its bytes: as much work again as a block's own bytes take to hash). zlib
// makes a copy's buffers through this worker's allocator, which keeps those its last copy gave
// back, so that a block costs a copy of the state and no allocation. The bytes made are those of
// a state reset, tuned and given the dictionary for each block. Fails only when zlib cannot
// start or refuses the dictionary.
class BlockDeflater {
  public:
    explicit BlockDeflater(const Bytes& dictionary) {
        primed_.zalloc = Allocate;
        primed_.zfree = Free;
        primed_.opaque = &pool_;
        if (deflateInit2(&primed_, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, kDeflateMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
            Fail("cannot start compression (out of memory?)");
        deflateTune(&primed_, kDeflateGoodLength, kDeflateLazyLength, kDeflateNiceLength, kDeflateChain);
        if (!dictionary.empty() &&
            deflateSetDictionary(&primed_, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK) {
            deflateEnd(&primed_);
            Fail("block compression failed (the dictionary was refused)");
        }
    }
    BlockDeflater(const BlockDeflater&) = delete;
    BlockDeflater& operator=(const BlockDeflater&) = delete;
    ~BlockDeflater() {
        End();
        deflateEnd(&primed_);
    }

    // The stream for the next block, ready for its first byte; valid until the next call.
    z_stream& Next() {
        End();
        if (deflateCopy(&block_, &primed_) != Z_OK) Fail("cannot start compression (out of memory?)");
        inUse_ = true;
        return block_;
    }

    // The stream for an index chunk, valid until the next call: a block's reset, which leaves it
    // as zlib starts one at the blocks' level and memory (not tuned, no dictionary). A state of its
    // own for the chunks took each worker 256 KiB more for a few dozen chunks in all.
    z_stream& Plain() {
        z_stream& z = Next();
        if (deflateReset(&z) != Z_OK) Fail("cannot start compression of the payload index");
        return z;
    }

  private:
    // Every buffer zlib was given, kept until the end and handed out again once given back.
    struct Pool {
        struct Buffer {
            void* bytes;
            size_t size;
            bool free;
        };
        std::vector<Buffer> buffers;
        Pool() = default;
        Pool(const Pool&) = delete;
        Pool& operator=(const Pool&) = delete;
        ~Pool() {
            for (const Buffer& b : buffers) std::free(b.bytes);
        }
    };
    static voidpf Allocate(voidpf pool, uInt items, uInt size) {
        std::vector<Pool::Buffer>& buffers = static_cast<Pool*>(pool)->buffers;
        size_t want = size_t(items) * size;
        for (Pool::Buffer& b : buffers)
            if (b.free && b.size == want) {
                b.free = false;
                return b.bytes;
            }
        void* bytes = std::malloc(want);
        if (bytes) buffers.push_back({bytes, want, false});
        return bytes;
    }
    static void Free(voidpf pool, voidpf bytes) {
        for (Pool::Buffer& b : static_cast<Pool*>(pool)->buffers)
            if (b.bytes == bytes) b.free = true;
    }
    void End() {
        if (inUse_) deflateEnd(&block_);
        inUse_ = false;
    }

    Pool pool_;  // first in, last out: the streams give their buffers back to it
    z_stream primed_{}, block_{};
    bool inUse_ = false;
};

// Raw deflate of one of the index's chunks, on its own, at level 6 (the blocks' level, untuned),
// through a stream as BlockDeflater::Plain gives it. A start inflates only the chunks its lookups
// reach, about as fast whatever the level, so the best level bought little: on 50 MiB of
// class-heavy JARs it saved 6.6 KB (0.02 % of the payload) for 0.16 s of the workers' time, about
// 4 % of the build's. Fails only when zlib does.
Bytes DeflateChunk(z_stream& z, const uint8_t* bytes, size_t n) {
    Bytes out(deflateBound(&z, static_cast<uLong>(n)));
    z.next_in = const_cast<Bytef*>(bytes);
    z.avail_in = static_cast<uInt>(n);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    if (rc != Z_STREAM_END) Fail("cannot compress the payload index");
    return out;
}

// The payload's bytes before its first block: the header, the block table, the index chunk
// table, the dictionary and the compressed index.
size_t HeadSize(size_t blocks, size_t chunks, size_t dictionary, size_t indexStream) {
    return QV_PAYLOAD_HEADER_SIZE + 4 * (blocks + 1) + 4 * (chunks + 1) + dictionary + indexStream;
}

// The blocks in parallel, and the index's chunks among them once the index is made. With a sink,
// each block goes to it as soon as it and every block before it are done and the index (whose
// size puts the first block) is compressed; the worker that finishes such a block hands over all
// that are ready, in order, while the others go on compressing.
class BlockCompressor {
  public:
    BlockCompressor(const ClassPath& cp, const std::vector<Placed>& placed, uint64_t dataSize, uint32_t blockSize,
                    const Bytes& dictionary, const PayloadSink& sink)
        : cp_(cp),
          placed_(placed),
          dictionary_(dictionary),
          sink_(sink),
          dataSize_(dataSize),
          blockSize_(blockSize),
          blockCount_(static_cast<size_t>((dataSize + blockSize - 1) / blockSize)),
          blocks_(blockCount_),
          blockSizes_(blockCount_),
          done_(blockCount_),
          handovers_(placed.size()),
          readAhead_(blockCount_, SIZE_MAX) {
        for (size_t i = 0; i < placed.size(); ++i) {
            const Placed& p = placed[i];
            size_t first = static_cast<size_t>(p.offset / blockSize),
                   last = static_cast<size_t>((p.offset + p.size - 1) / blockSize);
            if (first != last) {
                handovers_[i] = std::make_unique<Handover>();
                handovers_[i]->nextBlock = first;
                if (p.size <= kWholeSpanningEntry) {
                    handovers_[i]->whole = true;
                    handovers_[i]->piecesLeft = last - first + 1;
                    if (first >= kReadAhead && readAhead_[first - kReadAhead] == SIZE_MAX)
                        readAhead_[first - kReadAhead] = i;
                }
            }
        }
    }

    // Starts threads - 1 workers (0: one per core, in all); Finish makes the calling thread the
    // last worker, waits for all and returns the blocks or throws the first failure.
    void Start(unsigned threads) {
        threads = ThreadsFor(threads, blockCount_);
        for (unsigned t = 1; t < threads; ++t) workers_.Run([this] { Work(); });
    }

    // Hands the index (which must outlive the compressor) to the workers, who compress its chunks
    // before any further block.
    void PublishIndex(const Bytes& index) {
        std::unique_lock<std::mutex> hold(outLock_);
        index_ = &index;
        size_t chunks = (index.size() + QV_PAYLOAD_INDEX_CHUNK_SIZE - 1) / QV_PAYLOAD_INDEX_CHUNK_SIZE;
        chunks_.resize(chunks);
        chunkCount_.store(chunks, std::memory_order_release);
        if (chunks == 0) IndexDone(hold);
    }

    struct Made {
        std::vector<Bytes> blocks;  // empty for the blocks that went to the sink
        std::vector<uint32_t> blockSizes;
        std::vector<Bytes> indexChunks;
    };
    Made Finish() {
        Work();
        workers_.Wait();
        if (failure_) std::rethrow_exception(failure_);
        return Made{std::move(blocks_), std::move(blockSizes_), std::move(chunks_)};
    }

    ~BlockCompressor() {
        aborted_ = true;
        workers_.Wait();
    }

  private:
    void Work() {
        try {
            BlockDeflater deflater(dictionary_);
            Bytes scratch;  // this worker's compressed output, reused from block to block
            Bytes whole;    // an entry too large for the input window, read whole
            for (;;) {
                if (aborted_) break;
                size_t chunks = chunkCount_.load(std::memory_order_acquire);
                if (chunks && nextChunk_.load() < chunks) {
                    size_t c = nextChunk_.fetch_add(1);
                    if (c < chunks) {
                        CompressChunk(c, deflater);
                        continue;
                    }
                }
                size_t b = next_.fetch_add(1);
                if (b >= blockCount_) break;
                if (readAhead_[b] != SIZE_MAX) ReadWhole(readAhead_[b]);
                if (!Compress(b, deflater, scratch, whole)) break;
            }
            // Chunks left when the blocks ran out: the caller's thread, which publishes the index
            // before it joins in, comes here at the latest.
            if (!aborted_ && chunkCount_.load(std::memory_order_acquire))
                for (size_t c; (c = nextChunk_.fetch_add(1)) < chunkCount_.load();) CompressChunk(c, deflater);
        } catch (...) {
            Abort(std::current_exception());
        }
    }

    // Compresses block b as a stream: the pieces of entries that cross its edges are read first,
    // into buffers of their own (the next block's worker waits for them), then the entries wholly
    // inside the block are inflated each in one call into a window that goes to the compressor
    // when full (one larger than the window into `whole`, on its own), so that a worker holds at
    // most the window and one entry of a block's bytes, never the whole block. The compressed
    // bytes go through a window into the worker's `scratch` and then into a buffer of the block's
    // own of their exact size: a buffer of the block's whole size, of which a third is used, would
    // leave its untouched pages between the next one's touched ones, and the blocks take twice the
    // memory. False when aborted.
    bool Compress(size_t b, BlockDeflater& deflater, Bytes& scratch, Bytes& whole) {
        uint64_t start = uint64_t(b) * blockSize_;
        size_t length = static_cast<size_t>(std::min<uint64_t>(blockSize_, dataSize_ - start));
        uint64_t end = start + length;
        size_t first =
            static_cast<size_t>(std::upper_bound(placed_.begin(), placed_.end(), start,
                                                 [](uint64_t at, const Placed& p) { return at < p.offset + p.size; }) -
                                placed_.begin());
        size_t last = first;
        while (last < placed_.size() && placed_[last].offset < end) ++last;
        Piece head, tail;
        // The tail first: the entry that begins in this block and goes on into the next is read at
        // once, so that the next block's worker waits for no more than that. Read after the head,
        // each block would wait for the one before it to begin, in one chain through every block.
        if (last > first + 1 && handovers_[last - 1] && !ReadPiece(b, last - 1, start, end, tail)) return false;
        if (first < last && handovers_[first] && !ReadPiece(b, first, start, end, head)) return false;

        z_stream& z = deflater.Next();
        Bytes& packed = scratch;
        packed.clear();
        uint8_t window[kOutputWindow];
        auto feed = [&](const uint8_t* in, size_t n, int flush) {
            z.next_in = const_cast<Bytef*>(in);
            z.avail_in = static_cast<uInt>(n);
            int rc;
            do {
                z.next_out = window;
                z.avail_out = sizeof window;
                rc = deflate(&z, flush);
                if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) Fail("block compression failed");
                packed.insert(packed.end(), window, window + (sizeof window - z.avail_out));
            } while (z.avail_in > 0 || z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        };
        // Entries wholly inside the block are gathered a window at a time: small ones share a window,
        // so that the compressor is called once per window rather than once per class file. The
        // bytes between entries, where the layout left them, are zeros.
        uint8_t chunk[kInputWindow];
        size_t held = 0;
        uint64_t at = start;  // the stream offset fed next
        auto flushChunk = [&] {
            feed(chunk, held, Z_NO_FLUSH);
            held = 0;
        };
        auto zeros = [&](uint64_t upTo) {
            while (at < upTo) {
                size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof chunk - held, upTo - at));
                memset(chunk + held, 0, n);
                held += n;
                at += n;
                if (held == sizeof chunk) flushChunk();
            }
        };
        for (size_t i = first; i < last; ++i) {
            const Placed& p = placed_[i];
            zeros(std::max(start, p.offset));
            if (handovers_[i]) {
                Piece& piece = i == first ? head : tail;
                flushChunk();
                feed(piece.bytes, piece.size, Z_NO_FLUSH);
                at += piece.size;
                DonePiece(piece);
                continue;
            }
            // Wholly inside the block, it is smaller than a block: read in one call, into the window
            // when it fits there, else on its own.
            size_t n = static_cast<size_t>(p.size);
            if (held + n > sizeof chunk) flushChunk();
            if (n <= sizeof chunk) {
                ReadWholeEntry(cp_.jars[p.jar], p.entry, chunk + held);
                held += n;
            } else {
                whole.resize(n);
                ReadWholeEntry(cp_.jars[p.jar], p.entry, whole.data());
                feed(whole.data(), n, Z_NO_FLUSH);
            }
            at += p.size;
        }
        zeros(end);
        flushChunk();
        feed(nullptr, 0, Z_FINISH);
        // A block that does not shrink is stored: the reader knows it by its unchanged length. Its
        // bytes are got back from the compressed ones, which hold them all.
        if (packed.size() >= length) {
            Bytes raw(length);
            z_stream back{};
            if (inflateInit2(&back, -MAX_WBITS) != Z_OK) Fail("cannot start decompression (out of memory?)");
            if (!dictionary_.empty())
                inflateSetDictionary(&back, dictionary_.data(), static_cast<uInt>(dictionary_.size()));
            back.next_in = packed.data();
            back.avail_in = static_cast<uInt>(packed.size());
            back.next_out = raw.data();
            back.avail_out = static_cast<uInt>(length);
            int rc = inflate(&back, Z_FINISH);
            inflateEnd(&back);
            if (rc != Z_STREAM_END || back.avail_out != 0) Fail("block compression failed (its check does not match)");
            Deposit(b, std::move(raw));
        } else {
            Deposit(b, Bytes(packed.begin(), packed.end()));
        }
        return true;
    }

    // Compresses index chunk c; the worker that compresses the last one lets the blocks go out.
    void CompressChunk(size_t c, BlockDeflater& deflater) {
        size_t at = c * QV_PAYLOAD_INDEX_CHUNK_SIZE;
        Bytes packed = DeflateChunk(deflater.Plain(), index_->data() + at,
                                    std::min<size_t>(QV_PAYLOAD_INDEX_CHUNK_SIZE, index_->size() - at));
        std::unique_lock<std::mutex> hold(outLock_);
        chunks_[c] = std::move(packed);
        if (++chunksDone_ == chunks_.size()) IndexDone(hold);
    }

    // The index is compressed: where the first block goes is known.
    void IndexDone(std::unique_lock<std::mutex>& hold) {
        size_t stream = 0;
        for (const Bytes& chunk : chunks_) stream += chunk.size();
        written_ = HeadSize(blockCount_, chunks_.size(), dictionary_.size(), stream);
        headKnown_ = true;
        Drain(hold);
    }

    void Deposit(size_t b, Bytes block) {
        std::unique_lock<std::mutex> hold(outLock_);
        blockSizes_[b] = static_cast<uint32_t>(block.size());
        blocks_[b] = std::move(block);
        done_[b] = true;
        Drain(hold);
    }

    // Hands the blocks that are ready, in order, to the sink, unless another worker is at it (it
    // takes those that come meanwhile too). Called with outLock_ held, which it lets go around each call.
    void Drain(std::unique_lock<std::mutex>& hold) {
        if (!sink_ || draining_ || !headKnown_) return;
        draining_ = true;
        try {
            while (frontier_ < blockCount_ && done_[frontier_] && !aborted_) {
                Bytes block = std::move(blocks_[frontier_]);
                uint64_t at = written_;
                hold.unlock();
                sink_(at, block);
                hold.lock();
                written_ += block.size();
                ++frontier_;
            }
        } catch (...) {
            if (!hold.owns_lock()) hold.lock();
            draining_ = false;
            throw;
        }
        draining_ = false;
    }

    // Reads entry i whole, unless another worker has begun to: outside the entry's lock, which
    // the workers of its blocks then take to wait for it. Into a buffer that an entry read earlier
    // gave back when there is one large enough: the entries read whole (19.6 MB of 50 MB of
    // class-heavy JARs) each took a new mapping, every page of which faulted in, and was zeroed
    // before it was written.
    void ReadWhole(size_t i) {
        const Placed& p = placed_[i];
        Handover& h = *handovers_[i];
        {
            std::lock_guard<std::mutex> hold(h.lock);
            if (h.state != Handover::kUnread) return;
            h.state = Handover::kReading;
        }
        size_t size = static_cast<size_t>(p.size), capacity = size;
        std::unique_ptr<uint8_t[]> bytes = TakeSpare(capacity);
        ReadWholeEntry(cp_.jars[p.jar], p.entry, bytes.get());
        std::lock_guard<std::mutex> hold(h.lock);
        h.bytes = std::move(bytes);
        h.capacity = capacity;
        h.state = Handover::kRead;
        h.turn.notify_all();
    }

    // A buffer of at least `capacity` bytes, their values unset: the smallest spare that holds
    // them, or a new one. Sets `capacity` to the buffer's.
    std::unique_ptr<uint8_t[]> TakeSpare(size_t& capacity) {
        {
            std::lock_guard<std::mutex> hold(spareLock_);
            size_t best = SIZE_MAX;
            for (size_t k = 0; k < spares_.size(); ++k)
                if (spares_[k].capacity >= capacity &&
                    (best == SIZE_MAX || spares_[k].capacity < spares_[best].capacity))
                    best = k;
            if (best != SIZE_MAX) {
                Spare taken = std::move(spares_[best]);
                spares_.erase(spares_.begin() + static_cast<ptrdiff_t>(best));
                spareBytes_ -= taken.capacity;
                capacity = taken.capacity;
                return std::move(taken.bytes);
            }
        }
        return std::unique_ptr<uint8_t[]>(new uint8_t[capacity]);
    }

    // Keeps a buffer for a later entry, up to kSpareBytes in all; lets it go beyond that.
    void GiveBack(std::unique_ptr<uint8_t[]> bytes, size_t capacity) {
        std::lock_guard<std::mutex> hold(spareLock_);
        if (spareBytes_ + capacity > kSpareBytes) return;
        spares_.push_back({std::move(bytes), capacity});
        spareBytes_ += capacity;
    }

    // Marks the piece fed to the compressor: the last piece of an entry read whole gives its
    // buffer back.
    void DonePiece(Piece& piece) {
        if (piece.entry == SIZE_MAX) return;
        Handover& h = *handovers_[piece.entry];
        std::unique_ptr<uint8_t[]> bytes;
        size_t capacity = 0;
        {
            std::lock_guard<std::mutex> hold(h.lock);
            if (--h.piecesLeft == 0) {
                bytes = std::move(h.bytes);
                capacity = h.capacity;
            }
        }
        piece.entry = SIZE_MAX;
        if (bytes) GiveBack(std::move(bytes), capacity);
    }

    // Finds the part of entry i that lies in block b: in the entry read whole (valid until
    // DonePiece), or read into the piece's own buffer from the entry's reader once the block before
    // has read its part. False when aborted.
    bool ReadPiece(size_t b, size_t i, uint64_t start, uint64_t end, Piece& piece) {
        const Placed& p = placed_[i];
        Handover& h = *handovers_[i];
        if (h.whole) {
            std::unique_lock<std::mutex> hold(h.lock);
            if (h.state == Handover::kUnread) {
                hold.unlock();
                ReadWhole(i);
                hold.lock();
            }
            while (h.state != Handover::kRead) {
                if (aborted_) return false;
                h.turn.wait_for(hold, std::chrono::milliseconds(20));
            }
            uint64_t from = std::max(start, p.offset), to = std::min(end, p.offset + p.size);
            piece.bytes = h.bytes.get() + (from - p.offset);
            piece.size = static_cast<size_t>(to - from);
            piece.entry = i;
            return true;
        }
        std::unique_lock<std::mutex> hold(h.lock);
        while (h.nextBlock != b) {
            if (aborted_) return false;
            h.turn.wait_for(hold, std::chrono::milliseconds(20));
        }
        uint64_t from = std::max(start, p.offset), to = std::min(end, p.offset + p.size);
        if (!h.source) h.source = OpenEntry(cp_.jars[p.jar], p.entry);
        piece.own.resize(static_cast<size_t>(to - from));
        h.source->Read(piece.own.data(), piece.own.size());
        piece.bytes = piece.own.data();
        piece.size = piece.own.size();
        if (to == p.offset + p.size) {
            h.source->Finish();
            h.source.reset();
        }
        h.nextBlock = b + 1;
        h.turn.notify_all();
        return true;
    }

    void Abort(std::exception_ptr e) {
        std::lock_guard<std::mutex> hold(failureLock_);
        if (!failure_) failure_ = e;
        aborted_ = true;
    }

    const ClassPath& cp_;
    const std::vector<Placed>& placed_;
    const Bytes& dictionary_;
    const PayloadSink& sink_;
    uint64_t dataSize_;
    uint32_t blockSize_;
    size_t blockCount_;
    // Under outLock_: the blocks made and not yet handed on, the index chunks, and the sink's progress.
    std::mutex outLock_;
    std::vector<Bytes> blocks_;
    std::vector<uint32_t> blockSizes_;
    std::vector<char> done_;
    const Bytes* index_ = nullptr;
    std::vector<Bytes> chunks_;
    size_t chunksDone_ = 0;
    bool headKnown_ = false, draining_ = false;
    size_t frontier_ = 0;   // the first block not yet handed on
    uint64_t written_ = 0;  // the payload's bytes before it
    std::atomic<size_t> chunkCount_{0}, nextChunk_{0};
    std::vector<std::unique_ptr<Handover>> handovers_;
    std::vector<size_t> readAhead_;  // by block: the entry read whole when the block is taken
    struct Spare {
        std::unique_ptr<uint8_t[]> bytes;
        size_t capacity;
    };
    std::mutex spareLock_;
    std::vector<Spare> spares_;  // buffers that entries read whole gave back
    size_t spareBytes_ = 0;
    std::atomic<size_t> next_{0};
    std::atomic<bool> aborted_{false};
    std::mutex failureLock_;
    std::exception_ptr failure_;
    TaskGroup workers_;  // last: its destructor waits for the workers, who use all the above
};

void Word(Bytes& out, size_t at, uint32_t value) { Put32(out, at, value); }

}  // namespace

uint32_t PayloadHash(const char* bytes, size_t length) {
    uint32_t h = QV_FNV_OFFSET_BASIS;
    for (size_t i = 0; i < length; ++i) {
        h ^= static_cast<uint8_t>(bytes[i]);
        h *= QV_FNV_PRIME;
    }
    return h;
}

size_t PayloadPieces::Size() const {
    size_t n = index.size() + sunk;
    for (const Bytes& b : blocks) n += b.size();
    return n;
}

Bytes PayloadPieces::Joined() && {
    Bytes out = std::move(index);
    out.reserve(Size());
    for (Bytes& b : blocks) {
        out.insert(out.end(), b.begin(), b.end());
        Bytes().swap(b);
    }
    return out;
}

namespace {

// Where every entry's bytes lie in the data stream. Entries are taken in the order each jar's
// class files, then its other files, as the JAR lists them, and gathered into groups that each
// fit in one block: an entry that would run past the end of its group's block starts the next
// block (the bytes left between are zero), and an entry of a block's size or more starts a block
// of its own, the group after it filling the rest of its last block. Within a group the entries
// lie smallest first. So no entry smaller than a block is ever split between blocks, and reading
// one, which inflates its block from the start up to the entry's end, passes over the smaller
// entries of its block only: about half as many bytes as the entries in the order of their JAR
// (11 KiB against 20 KiB a class over 50 MB of Debian JARs), for 0.5 % more payload (the
// partly filled blocks). The entries of a load order come before all that, gathered into groups
// the same way but kept in their order: loaded so, each block is read forward from its start.
struct DataLayout {
    std::vector<uint32_t> firstEntry;  // of each jar: entries are numbered jar by jar, in class path order
    std::vector<uint64_t> offset;      // of each entry
    std::vector<Placed> placed;        // the non-empty files in stream order
    uint64_t size = 0;                 // the end of the last entry's bytes
    size_t ordered = 0;                // entries laid out first, in the load order
};

// The largest group sorted by insertion.
const size_t kInsertionSorted = 64;

DataLayout LayOutData(const ClassPath& cp, uint32_t blockSize, const std::vector<std::string>& loadOrder) {
    DataLayout d;
    size_t entryCount = 0;
    for (const ClassPathJar& jar : cp.jars) {
        d.firstEntry.push_back(static_cast<uint32_t>(entryCount));
        entryCount += jar.entries.size();
    }
    d.offset.resize(entryCount);
    // Each reserved whole: grown step by step, each step would be a new mapping (buffers of this
    // size class are mapped one by one) whose pages fault in again.
    d.placed.reserve(entryCount);
    std::vector<Placed> group;  // offsets not yet given; the group begins at groupStart
    uint64_t groupStart = 0, groupBytes = 0;
    bool smallestFirst = true;  // false while the entries of the load order are laid out
    auto place = [&](const Placed& p, uint64_t at) {
        d.offset[d.firstEntry[p.jar] + p.entry] = at;
        d.placed.push_back({p.jar, p.entry, at, p.size});
    };
    auto close = [&] {
        // Smallest first; equal sizes keep the JAR's order, so that the layout is the same on
        // every machine. A group of a few entries by insertion, which keeps that order too: most
        // groups are the few entries of one block, and a stable sort took a buffer of its own for
        // each of thousands of them.
        auto smaller = [](const Placed& a, const Placed& b) { return a.size < b.size; };
        if (smallestFirst && group.size() > kInsertionSorted) {
            std::stable_sort(group.begin(), group.end(), smaller);
        } else if (smallestFirst) {
            for (size_t k = 1; k < group.size(); ++k) {
                Placed p = group[k];
                size_t at = k;
                for (; at > 0 && smaller(p, group[at - 1]); --at) group[at] = group[at - 1];
                group[at] = p;
            }
        }
        uint64_t at = groupStart;
        for (const Placed& p : group) {
            place(p, at);
            at += p.size;
        }
        if (!group.empty()) d.size = at;
        groupStart = at;
        groupBytes = 0;
        group.clear();
    };
    auto add = [&](uint32_t j, uint32_t k) {
        uint64_t size = cp.jars[j].entries[k].size;
        Placed p{j, k, 0, size};
        uint64_t blockEnd = (groupStart / blockSize + 1) * blockSize;
        if (size >= blockSize) {
            close();
            uint64_t at = (groupStart + blockSize - 1) / blockSize * blockSize;
            place(p, at);
            d.size = groupStart = at + size;
        } else {
            if (groupStart + groupBytes + size > blockEnd) {
                close();
                groupStart = blockEnd;
            }
            group.push_back(p);
            groupBytes += size;
        }
    };
    // The entries a recorded run loaded, first and in its order: a start that loads them so reads
    // forward through their blocks. A name stands for its first entry on the class path, the one
    // a loader finds; names the class path lacks (the runtime's own classes) are passed over.
    std::vector<bool> early(entryCount);
    if (!loadOrder.empty()) {
        std::unordered_map<std::string_view, std::pair<uint32_t, uint32_t>> firstOfName;
        firstOfName.reserve(entryCount);
        for (size_t j = 0; j < cp.jars.size(); ++j) {
            const std::vector<ZipItem>& list = cp.jars[j].entries;
            for (size_t k = 0; k < list.size(); ++k)
                firstOfName.emplace(list[k].name, std::make_pair(static_cast<uint32_t>(j), static_cast<uint32_t>(k)));
        }
        smallestFirst = false;
        for (const std::string& name : loadOrder) {
            auto found = firstOfName.find(name);
            if (found == firstOfName.end()) continue;
            auto [j, k] = found->second;
            const ZipItem& item = cp.jars[j].entries[k];
            if (item.directory || item.size == 0 || early[d.firstEntry[j] + k]) continue;
            early[d.firstEntry[j] + k] = true;
            ++d.ordered;
            add(j, k);
        }
        close();
        smallestFirst = true;
    }
    for (size_t j = 0; j < cp.jars.size(); ++j) {
        for (bool classes : {true, false}) {
            const std::vector<ZipItem>& list = cp.jars[j].entries;
            for (size_t k = 0; k < list.size(); ++k) {
                if (list[k].directory || IsClassFile(list[k]) != classes) continue;
                if (list[k].size == 0) {
                    d.offset[d.firstEntry[j] + k] = groupStart + groupBytes;
                    continue;
                }
                if (!early[d.firstEntry[j] + k]) add(static_cast<uint32_t>(j), static_cast<uint32_t>(k));
            }
        }
    }
    close();
    if (d.size > QV_PAYLOAD_MAX_DATA_SIZE)
        Fail("the application's files come to " + std::to_string(d.size) + " bytes uncompressed, more than the " +
             std::to_string(QV_PAYLOAD_MAX_DATA_SIZE) + " one payload can carry");
    return d;
}

// The non-empty class files, in class path order: those the dictionary samples.
std::vector<DictionaryEntry> ClassFiles(const ClassPath& cp) {
    size_t entries = 0;
    for (const ClassPathJar& jar : cp.jars) entries += jar.entries.size();
    std::vector<DictionaryEntry> found;
    found.reserve(entries);  // grown step by step, each step would be a new mapping whose pages fault in again
    for (size_t j = 0; j < cp.jars.size(); ++j) {
        const std::vector<ZipItem>& list = cp.jars[j].entries;
        for (size_t k = 0; k < list.size(); ++k)
            if (list[k].size != 0 && IsClassFile(list[k]))
                found.push_back({static_cast<uint32_t>(j), static_cast<uint32_t>(k)});
    }
    return found;
}

// The index's tables before they are written: entry records, the hash table and the names.
struct Index {
    struct Entry {
        uint32_t name, nameLength, jar, flags;
        uint64_t offset, size;
        uint32_t next;
    };
    std::vector<Entry> entries;
    std::vector<uint32_t> slots;  // the hash table
    std::vector<uint32_t> jarNames;
    uint32_t mainName = 0;
    NamePool names;
};

// Numbers the entries, chains a later jar's entry of a name to the earlier one, and hashes the
// first entry of each name into a table of at least twice as many slots.
void MakeIndex(const ClassPath& cp, const DataLayout& d, const std::string& mainClass, Index& x, PayloadSummary& s) {
    x.entries.reserve(d.offset.size());
    size_t nameBytes = mainClass.size();
    for (const ClassPathJar& jar : cp.jars) {
        nameBytes += jar.name.size();
        for (const ZipItem& e : jar.entries) nameBytes += e.name.size();
    }
    x.names = NamePool(d.offset.size() + cp.jars.size() + 1, nameBytes);
    std::vector<uint32_t> heads;
    heads.reserve(d.offset.size());
    for (size_t j = 0; j < cp.jars.size(); ++j) {
        for (const ZipItem& e : cp.jars[j].entries) {
            uint32_t index = static_cast<uint32_t>(x.entries.size()), earlier;
            uint32_t name = x.names.Add(e.name, index, &earlier);
            x.entries.push_back({name, static_cast<uint32_t>(e.name.size()), static_cast<uint32_t>(j),
                                 e.directory ? QV_ENTRY_DIRECTORY : 0u, d.offset[index], e.directory ? 0 : e.size,
                                 QV_PAYLOAD_NONE});
            if (IsClassFile(e)) ++s.classes;
            if (earlier == QV_PAYLOAD_NONE) {
                heads.push_back(index);
            } else {
                x.entries[earlier].next = index;
                if (IsClassFile(e)) ++s.shadowedClasses;
            }
        }
    }
    size_t count = 2;
    while (count < 2 * heads.size()) count <<= 1;
    x.slots.assign(count, QV_PAYLOAD_NONE);
    for (uint32_t index : heads) {
        uint32_t jar = x.entries[index].jar;
        const std::string& name = cp.jars[jar].entries[index - d.firstEntry[jar]].name;
        size_t slot = PayloadHash(name.data(), name.size()) & (count - 1);
        while (x.slots[slot] != QV_PAYLOAD_NONE) slot = (slot + 1) & (count - 1);
        x.slots[slot] = index;
    }
    for (const ClassPathJar& jar : cp.jars) x.jarNames.push_back(x.names.Add(jar.name));
    x.mainName = mainClass.empty() ? 0 : x.names.Add(mainClass);
}

// The index as the loader inflates it: the jar, entry and hash tables and the names, with the
// offset of each part inside it; its deflated stream is the chunks the block compressor made. It needs nothing of the
// blocks, so it is made while they compress. Fails when the index would pass 2 GiB.
struct IndexStream {
    size_t jarTable = 0, entryTable = 0, hashTable = 0, namePool = 0, size = 0;
    size_t entries = 0, slots = 0, poolSize = 0;  // the counts of the tables
    uint32_t mainName = 0;
    Bytes index;
    std::vector<Bytes> chunks;        // the deflated stream, chunk by chunk
    std::vector<uint32_t> chunkEnds;  // where each chunk ends in the stream
};

IndexStream MakeIndexStream(const ClassPath& cp, const DataLayout& d, const Index& x) {
    IndexStream made;
    size_t jarTable = 0;
    size_t entryTable = jarTable + 4 * QV_PAYLOAD_JAR_WORDS * cp.jars.size();
    size_t hashTable = entryTable + 4 * QV_PAYLOAD_ENTRY_WORDS * x.entries.size();
    size_t namePool = hashTable + 4 * x.slots.size();
    size_t indexSize = namePool + x.names.bytes().size();
    if (indexSize > 0x7FFFFFFFu)
        Fail("the payload index would take " + std::to_string(indexSize) + " bytes, more than 2 GiB");

    Bytes index(indexSize);
    for (size_t j = 0; j < cp.jars.size(); ++j) {
        const ClassPathJar& jar = cp.jars[j];
        size_t at = jarTable + 4 * QV_PAYLOAD_JAR_WORDS * j;
        uint32_t flags = (jar.multiRelease ? QV_JAR_MULTI_RELEASE : 0u) | (jar.folder ? QV_JAR_FOLDER : 0u) |
                         (jar.asFile ? QV_JAR_AS_FILE : 0u) | (jar.asFile && jar.byManifest ? QV_JAR_BY_MANIFEST : 0u);
        const uint32_t record[QV_PAYLOAD_JAR_WORDS] = {
            x.jarNames[j],
            static_cast<uint32_t>(jar.name.size()),
            flags,
            jar.manifest < 0 ? QV_PAYLOAD_NONE : d.firstEntry[j] + static_cast<uint32_t>(jar.manifest),
            d.firstEntry[j],
            static_cast<uint32_t>(jar.entries.size()),
            static_cast<uint32_t>(jar.versions),
            static_cast<uint32_t>(jar.versions >> 32)};
        for (size_t w = 0; w < QV_PAYLOAD_JAR_WORDS; ++w) Word(index, at + 4 * w, record[w]);
    }
    for (size_t i = 0; i < x.entries.size(); ++i) {
        const Index::Entry& e = x.entries[i];
        size_t at = entryTable + 4 * QV_PAYLOAD_ENTRY_WORDS * i;
        const uint32_t record[QV_PAYLOAD_ENTRY_WORDS] = {
            e.name, e.nameLength, e.jar, e.flags, static_cast<uint32_t>(e.offset), static_cast<uint32_t>(e.size),
            e.next};
        for (size_t w = 0; w < QV_PAYLOAD_ENTRY_WORDS; ++w) Word(index, at + 4 * w, record[w]);
    }
    for (size_t i = 0; i < x.slots.size(); ++i) Word(index, hashTable + 4 * i, x.slots[i]);
    std::copy(x.names.bytes().begin(), x.names.bytes().end(), index.begin() + namePool);
    made.jarTable = jarTable;
    made.entryTable = entryTable;
    made.hashTable = hashTable;
    made.namePool = namePool;
    made.size = indexSize;
    made.entries = x.entries.size();
    made.slots = x.slots.size();
    made.poolSize = x.names.bytes().size();
    made.mainName = x.mainName;
    made.index = std::move(index);
    return made;
}

// Writes the header, the block table, the index chunk table, the dictionary and the index
// stream; the blocks follow them. Fails when the payload would pass 2 GiB. Written into the memory
// of `room`, whose bytes are not kept: the inflated index, no longer needed once its chunks are
// deflated, lends its pages, which a new buffer of the head's size would fault in one by one
// after the last block (0.5 ms for the 600 KB of 50 MB of class-heavy JARs).
Bytes SerialiseIndex(const ClassPath& cp, const IndexStream& stream, const std::string& mainClass, uint32_t blockSize,
                     uint64_t dataSize, const Bytes& dictionary, const std::vector<uint32_t>& blocks, Bytes room) {
    size_t deflated = stream.chunkEnds.empty() ? 0 : stream.chunkEnds.back();
    size_t blockTable = QV_PAYLOAD_HEADER_SIZE;
    size_t chunkTable = blockTable + 4 * (blocks.size() + 1);
    size_t dictionaryAt = chunkTable + 4 * (stream.chunkEnds.size() + 1);
    size_t indexStream = dictionaryAt + dictionary.size();
    size_t dataStart = indexStream + deflated;
    if (dataStart != HeadSize(blocks.size(), stream.chunkEnds.size(), dictionary.size(), deflated))
        Fail("the payload's head is laid out wrongly");  // HeadSize put the blocks where this puts them
    uint64_t total = dataStart;
    for (uint32_t b : blocks) total += b;
    if (total > 0x7FFFFFFFu)
        Fail("the payload would take " + std::to_string(total) + " bytes, more than one executable can carry (2 GiB)");

    Bytes out = std::move(room);
    out.assign(dataStart, 0);
    const uint32_t header[QV_PAYLOAD_HEADER_SIZE / 4] = {QV_PAYLOAD_MAGIC,
                                                         QV_PAYLOAD_VERSION,
                                                         QV_PAYLOAD_HEADER_SIZE,
                                                         blockSize,
                                                         static_cast<uint32_t>(dataSize),
                                                         static_cast<uint32_t>(blocks.size()),
                                                         static_cast<uint32_t>(blockTable),
                                                         static_cast<uint32_t>(cp.jars.size()),
                                                         static_cast<uint32_t>(stream.jarTable),
                                                         static_cast<uint32_t>(stream.entries),
                                                         static_cast<uint32_t>(stream.entryTable),
                                                         static_cast<uint32_t>(stream.slots),
                                                         static_cast<uint32_t>(stream.hashTable),
                                                         static_cast<uint32_t>(stream.namePool),
                                                         static_cast<uint32_t>(stream.poolSize),
                                                         stream.mainName,
                                                         static_cast<uint32_t>(mainClass.size()),
                                                         static_cast<uint32_t>(indexStream),
                                                         static_cast<uint32_t>(deflated),
                                                         static_cast<uint32_t>(stream.size),
                                                         static_cast<uint32_t>(dictionaryAt),
                                                         static_cast<uint32_t>(dictionary.size()),
                                                         QV_PAYLOAD_INDEX_CHUNK_SIZE,
                                                         static_cast<uint32_t>(chunkTable)};
    for (size_t i = 0; i < QV_PAYLOAD_HEADER_SIZE / 4; ++i) Word(out, 4 * i, header[i]);
    size_t at = dataStart;
    for (size_t b = 0; b < blocks.size(); ++b) {
        Word(out, blockTable + 4 * b, static_cast<uint32_t>(at));
        at += blocks[b];
    }
    Word(out, blockTable + 4 * blocks.size(), static_cast<uint32_t>(at));
    Word(out, chunkTable, static_cast<uint32_t>(indexStream));
    for (size_t c = 0; c < stream.chunkEnds.size(); ++c)
        Word(out, chunkTable + 4 * (c + 1), static_cast<uint32_t>(indexStream + stream.chunkEnds[c]));
    std::copy(dictionary.begin(), dictionary.end(), out.begin() + dictionaryAt);
    size_t chunkAt = indexStream;
    for (const Bytes& chunk : stream.chunks) {
        std::copy(chunk.begin(), chunk.end(), out.begin() + static_cast<ptrdiff_t>(chunkAt));
        chunkAt += chunk.size();
    }
    return out;
}

}  // namespace

PayloadPieces WritePayload(const ClassPath& cp, const std::function<std::string()>& chooseMainClass, unsigned threads,
                           uint32_t blockSize, PayloadSummary* summary, const PayloadSink& sink,
                           const std::vector<std::string>& loadOrder) {
    if (blockSize == 0 || (blockSize & (blockSize - 1))) Fail("the block size must be a power of two");
    PayloadSummary s;
    // The dictionary and the layout need nothing of each other: the dictionary is made on a thread
    // of its own (and those it starts) while this one lays out the data, which took about as long
    // (3 ms each for 50 MB of class-heavy JARs), one after the other before any block could start.
    // A failure of the layout is told before one of the dictionary, as when they ran in turn.
    Bytes dictionary;
    auto makeDictionary = [&] {
        dictionary = MakeClassDictionary(cp, ClassFiles(cp), QV_PAYLOAD_MAX_DICTIONARY, threads);
    };
    DataLayout d;
    if (threads == 1) {
        d = LayOutData(cp, blockSize, loadOrder);
        makeDictionary();
    } else {
        std::exception_ptr dictionaryFailure;
        TaskGroup maker;
        maker.Run([&] {
            try {
                makeDictionary();
            } catch (...) {
                dictionaryFailure = std::current_exception();
            }
        });
        try {
            d = LayOutData(cp, blockSize, loadOrder);
        } catch (...) {
            maker.Wait();
            throw;
        }
        maker.Wait();
        if (dictionaryFailure) std::rethrow_exception(dictionaryFailure);
    }
    // The blocks are compressed while this thread makes the index, then it joins the workers, who
    // compress the index's chunks first.
    BlockCompressor compressor(cp, d.placed, d.size, blockSize, dictionary, sink);
    compressor.Start(threads);
    // The directory's and the sample's reads brought in nearly every page of the input: let them
    // go (while the workers begin: those they read meanwhile are read again).
    for (const ClassPathJar& jar : cp.jars)
        if (jar.file) jar.file->DropUnused();
    std::string mainClass = chooseMainClass();
    Index x;
    MakeIndex(cp, d, mainClass, x, s);
    IndexStream stream = MakeIndexStream(cp, d, x);
    compressor.PublishIndex(stream.index);
    x = Index();  // let the tables go while the blocks compress, not after
    BlockCompressor::Made made = compressor.Finish();
    size_t deflated = 0;
    for (const Bytes& chunk : made.indexChunks) {
        deflated += chunk.size();
        stream.chunkEnds.push_back(static_cast<uint32_t>(deflated));
    }
    stream.chunks = std::move(made.indexChunks);
    Bytes index =
        SerialiseIndex(cp, stream, mainClass, blockSize, d.size, dictionary, made.blockSizes, std::move(stream.index));
    PayloadPieces pieces;
    for (size_t b = 0; b < made.blockSizes.size(); ++b) {
        if (made.blockSizes[b] == std::min<uint64_t>(blockSize, d.size - uint64_t(b) * blockSize)) ++s.storedBlocks;
        pieces.sunk += sink ? made.blockSizes[b] : 0;
    }
    s.entries = stream.entries;
    s.dataSize = d.size;
    s.ordered = d.ordered;
    s.blocks = made.blockSizes.size();
    s.indexSize = index.size();
    if (summary) *summary = s;
    pieces.index = std::move(index);
    if (!sink) pieces.blocks = std::move(made.blocks);
    return pieces;
}

}  // namespace quorvel
