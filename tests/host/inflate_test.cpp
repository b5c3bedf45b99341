// The loader's block inflater against zlib: every kind of stream zlib writes (each level and
// strategy, stored, fixed and dynamic blocks, with and without a preset dictionary) inflates to
// the same bytes, whole or a kilobyte at a time with its input in pieces of any size; damaged
// and wrong-length streams are refused with their reason.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "inflate/inflate.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes Deflate(const Bytes& data, const Bytes& dictionary, int level, int strategy) {
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    if (!dictionary.empty()) deflateSetDictionary(&s, dictionary.data(), (uInt)dictionary.size());
    Bytes out(deflateBound(&s, data.size()) + 64);
    s.next_in = (Bytef*)data.data();
    s.avail_in = (uInt)data.size();
    s.next_out = out.data();
    s.avail_out = (uInt)out.size();
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(out.size() - s.avail_out);
    deflateEnd(&s);
    return out;
}

// Text shaped like class files' constant pools: names and descriptors repeating, with runs of
// binary between them; and a mix of random bytes, zeros and text, which gives stored blocks.
Bytes ClassLike(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    const char* words[] = {
        "java/lang/Object", "()V",  "Code", "LineNumberTable", "(Ljava/lang/String;)V", "org/example/Widget", "<init>",
        "StackMapTable",    "this", "value"};
    Bytes out;
    while (out.size() < size) {
        const char* w = words[random() % 10];
        out.insert(out.end(), w, w + strlen(w));
        for (unsigned n = random() % 6; n; n--) out.push_back((uint8_t)(random() % 7));
    }
    out.resize(size);
    return out;
}

Bytes Mixed(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes out;
    while (out.size() < size) {
        size_t run = 1 + random() % 3000;
        switch (random() % 3) {
            case 0:
                for (size_t i = 0; i < run; i++) out.push_back((uint8_t)random());
                break;
            case 1:
                out.insert(out.end(), run, (uint8_t)(random() % 3));
                break;
            default: {
                Bytes text = ClassLike(run, (unsigned)random());
                out.insert(out.end(), text.begin(), text.end());
            }
        }
    }
    out.resize(size);
    return out;
}

struct Inflated {
    long result;  // the last InflaterRun's
    Bytes out;
};

// Inflates the stream as the loader does: targets step by step, input given in pieces when the
// inflater asks for it.
Inflated Inflate(Inflater* z, const Bytes& stream, size_t length, size_t step, size_t piece) {
    EXPECT_EQ(InflaterBegin(z, length), 0);
    size_t fed = 0, target = 0;
    long r = 0;
    while (target < length) {
        target = std::min(length, target + step);
        for (;;) {
            r = InflaterRun(z, target);
            if (r != INFLATE_NEEDS_INPUT) break;
            if (fed == stream.size()) return {r, {}};
            size_t n = std::min(piece, stream.size() - fed);
            uint8_t* room = InflaterInputRoom(z, n);
            if (!room) return {INFLATE_TOO_MUCH_INPUT, {}};
            memcpy(room, stream.data() + fed, n);
            fed += n;
            InflaterInputAdded(z, n, fed == stream.size());
        }
        if (r < 0) return {r, {}};
        target = (size_t)r;
    }
    return {r, Bytes(InflaterOutput(z), InflaterOutput(z) + length)};
}

Inflater* Make(const Bytes& dictionary, size_t maxBlock) {
    Inflater* z = InflaterCreate(dictionary.size(), maxBlock);
    if (z && !dictionary.empty()) memcpy(InflaterDictionary(z), dictionary.data(), dictionary.size());
    return z;
}

TEST(Inflate, GivesZlibsBytesForEveryKindOfStream) {
    const Bytes dictionary = ClassLike(32768, 7);
    struct Case {
        const char* what;
        Bytes data;
    } cases[] = {
        {"class-like", ClassLike(32768, 1)}, {"mixed, stored blocks among them", Mixed(32768, 2)},
        {"short", ClassLike(200, 3)},        {"one byte", Bytes(1, 'x')},
        {"zeros", Bytes(32768, 0)},          {"256 KiB", Mixed(256 * 1024, 4)},
    };
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    struct Way {
        size_t step, piece;
    } ways[] = {{1u << 20, 1u << 20}, {1024, 8192}, {1000, 1}, {4096, 333}};
    for (const Case& c : cases) {
        for (int withDictionary = 0; withDictionary < 2; withDictionary++) {
            const Bytes& dict = withDictionary ? dictionary : Bytes();
            Inflater* z = Make(dict, 256 * 1024);
            ASSERT_TRUE(z);
            for (int level = 0; level <= 9; level++) {
                for (int strategy : strategies) {
                    Bytes stream = Deflate(c.data, dict, level, strategy);
                    for (const Way& w : ways) {
                        if (w.piece == 1 && c.data.size() > 40000) continue;  // slow, and no more to see
                        Inflated run = Inflate(z, stream, c.data.size(), w.step, w.piece);
                        ASSERT_EQ(run.result, (long)c.data.size())
                            << c.what << " level " << level << " strategy " << strategy << " dictionary "
                            << withDictionary << " step " << w.step << " piece " << w.piece << ": "
                            << InflateResultText(run.result);
                        ASSERT_TRUE(run.out == c.data) << c.what << " level " << level << " strategy " << strategy;
                    }
                }
            }
            InflaterDestroy(z);
        }
    }
}

TEST(Inflate, RefusesWhatIsNotTheBlock) {
    const Bytes data = ClassLike(20000, 11);
    const Bytes dictionary = ClassLike(32768, 12);
    const Bytes stream = Deflate(data, Bytes(), 6, Z_DEFAULT_STRATEGY);
    const Bytes withDictionary = Deflate(data, dictionary, 6, Z_DEFAULT_STRATEGY);
    Bytes badType = stream;
    badType[0] |= 6;  // block type 3
    Bytes badStored = Deflate(Bytes(100, 'a'), Bytes(), 0, Z_DEFAULT_STRATEGY);
    badStored[3] ^= 1;  // NLEN no longer LEN's complement
    struct Case {
        const char* what;
        Bytes stream;
        bool dictionary;
        size_t length;
        long expected;
    } cases[] = {
        {"cut short", Bytes(stream.begin(), stream.begin() + stream.size() / 2), false, data.size(),
         INFLATE_ENDS_EARLY},
        {"no bytes", Bytes(), false, data.size(), INFLATE_NEEDS_INPUT},
        {"longer than the block", stream, false, data.size() - 1, INFLATE_TOO_LONG},
        {"shorter than the block", stream, false, data.size() + 1, INFLATE_FINISHED},
        {"made with a dictionary, read without", withDictionary, false, data.size(), INFLATE_DISTANCE_TOO_FAR},
        {"block type 3", badType, false, data.size(), INFLATE_BAD_BLOCK_TYPE},
        {"stored lengths that do not match", badStored, false, 100, INFLATE_BAD_STORED_LENGTH},
    };
    for (const Case& c : cases) {
        Inflater* z = Make(c.dictionary ? dictionary : Bytes(), 32768);
        Inflated run = Inflate(z, c.stream, c.length, 1024, 8192);
        EXPECT_EQ(run.result, c.expected) << c.what << ": " << InflateResultText(run.result);
        InflaterDestroy(z);
    }
    // Every cut of a stream is refused, never read past.
    Inflater* z = Make(Bytes(), 32768);
    for (size_t cut = 0; cut < stream.size(); cut += 7) {
        Inflated run = Inflate(z, Bytes(stream.begin(), stream.begin() + cut), data.size(), 32768, 32768);
        EXPECT_LT(run.result, 0) << "cut at " << cut;
    }
    // More compressed bytes than a block can have, and sizes beyond the bounds.
    ASSERT_EQ(InflaterBegin(z, 100), 0);
    EXPECT_EQ(InflaterInputRoom(z, 32768 + 4097), nullptr);
    EXPECT_EQ(InflaterBegin(z, 32769), INFLATE_TOO_LONG);
    InflaterDestroy(z);
    EXPECT_EQ(InflaterCreate(32769, 32768), nullptr);
    EXPECT_EQ(InflaterCreate(0, 256 * 1024 + 1), nullptr);
    EXPECT_EQ(InflaterCreate(0, 0), nullptr);
    EXPECT_STREQ(InflateResultText(INFLATE_DISTANCE_TOO_FAR), "invalid distance too far back");
    EXPECT_STREQ(InflateResultText(5), "");
}

}  // namespace
