"""An independent reader of the indexed application payload (resource PAYLOAD), written from the
layout described in launcher/format.h and sharing no code with the builder. It checks what it
reads: every table inside the payload or its inflated index, block lengths, the hash table's
invariants."""
import struct
import zlib

MAGIC = 0x31505651
VERSION = 4
HEADER_SIZE = 96
VERSION_3, HEADER_SIZE_3 = 3, 88  # the earlier layouts: the index one stream,
VERSION_2, HEADER_SIZE_2 = 2, 80  # and no dictionary either
NONE = 0xFFFFFFFF
JAR_MULTI_RELEASE, JAR_FOLDER, JAR_AS_FILE, JAR_BY_MANIFEST, ENTRY_DIRECTORY = 1, 2, 4, 8, 1


def fnv1a(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


class Payload:
    def __init__(self, data):
        self.data = data
        words = struct.unpack_from("<20I", data, 0)
        (magic, self.version, self.header_size, self.block_size, self.data_size, self.block_count, block_table,
         jar_count, jar_table, entry_count, entry_table, self.slots, hash_table, pool, pool_size, main_offset,
         main_length, index_at, index_packed, index_size) = words
        assert magic == MAGIC, hex(magic)
        assert self.version in (VERSION, VERSION_3, VERSION_2), self.version
        assert self.header_size >= {VERSION: HEADER_SIZE, VERSION_3: HEADER_SIZE_3, VERSION_2: HEADER_SIZE_2}[self.version]
        self.dictionary = b""
        if self.version != VERSION_2:
            dictionary_at, dictionary_size = struct.unpack_from("<2I", data, 80)
            assert dictionary_size <= 32768 and dictionary_at + dictionary_size <= len(data)
            self.dictionary = bytes(data[dictionary_at:dictionary_at + dictionary_size])
        assert self.block_size & (self.block_size - 1) == 0
        assert self.block_count == -(-self.data_size // self.block_size)
        assert self.slots & (self.slots - 1) == 0
        for offset, size in ((block_table, 4 * (self.block_count + 1)), (index_at, index_packed)):
            assert offset + size <= len(data), (offset, size, len(data))
        # The index stream: one chunk before version 4, else the chunks of the chunk table.
        self.index_chunks = [(index_at, index_at + index_packed)]
        chunk_size = 1 << 32
        if self.version == VERSION:
            chunk_size, chunk_table = struct.unpack_from("<2I", data, 88)
            assert chunk_size & (chunk_size - 1) == 0 and chunk_size
            count = -(-index_size // chunk_size)
            ends = struct.unpack_from("<%dI" % (count + 1), data, chunk_table)
            assert ends[0] == index_at and ends[-1] == index_at + index_packed, (ends[0], ends[-1])
            self.index_chunks = list(zip(ends, ends[1:]))
        index = b""
        for c, (start, end) in enumerate(self.index_chunks):
            assert start <= end
            d = zlib.decompressobj(-15)
            piece = d.decompress(data[start:end]) + d.flush()
            assert d.eof and not d.unused_data, c
            assert len(piece) == min(chunk_size, index_size - len(index)), (c, len(piece))
            index += piece
        assert len(index) == index_size, (len(index), index_size)
        self.index_stream_size, self.index_size = index_packed, index_size
        for offset, size in ((jar_table, 32 * jar_count), (entry_table, 28 * entry_count), (hash_table, 4 * self.slots),
                             (pool, pool_size)):
            assert offset + size <= len(index), (offset, size, len(index))
        self.pool = index[pool:pool + pool_size]
        self.main_class = self.text(main_offset, main_length) if main_length else ""
        self.blocks = struct.unpack_from("<%dI" % (self.block_count + 1), data, block_table)
        self.jars = []
        for j in range(jar_count):
            w = struct.unpack_from("<8I", index, jar_table + 32 * j)
            self.jars.append({"name": self.text(w[0], w[1]), "flags": w[2], "manifest": w[3], "first": w[4],
                              "count": w[5], "versions": w[6] | (w[7] << 32)})
        self.entries = []
        for i in range(entry_count):
            w = struct.unpack_from("<7I", index, entry_table + 28 * i)
            self.entries.append({"name": self.text(w[0], w[1]), "jar": w[2], "flags": w[3], "offset": w[4],
                                 "length": w[5], "next": w[6]})
        self.hash = struct.unpack_from("<%dI" % self.slots, index, hash_table)
        self._inflated = {}

    def text(self, offset, length):
        assert offset + length <= len(self.pool)
        return self.pool[offset:offset + length].decode("utf-8")

    def block(self, b):
        if b not in self._inflated:
            raw = self.data[self.blocks[b]:self.blocks[b + 1]]
            size = min(self.block_size, self.data_size - b * self.block_size)
            if len(raw) == size:
                out = raw
            else:
                d = zlib.decompressobj(-15, zdict=self.dictionary) if self.dictionary else zlib.decompressobj(-15)
                out = d.decompress(raw) + d.flush()
                assert d.eof and not d.unused_data
            assert len(out) == size, (b, len(out), size)
            self._inflated[b] = out
        return self._inflated[b]

    def stored_blocks(self):
        return sum(1 for b in range(self.block_count)
                   if self.blocks[b + 1] - self.blocks[b] == min(self.block_size, self.data_size - b * self.block_size))

    def read(self, index):
        e = self.entries[index]
        out = bytearray()
        at, end = e["offset"], e["offset"] + e["length"]
        while at < end:
            b = at // self.block_size
            start = at - b * self.block_size
            piece = self.block(b)[start:start + (end - at)]
            out += piece
            at += len(piece)
        return bytes(out)

    def find(self, name):
        """Every entry of the name in class path order: the hash table's head, then the chain."""
        raw = name.encode("utf-8")
        slot = fnv1a(raw) & (self.slots - 1)
        for _ in range(self.slots):
            head = self.hash[slot]
            if head == NONE:
                return []
            if self.entries[head]["name"] == name:
                found = [head]
                while self.entries[found[-1]]["next"] != NONE:
                    found.append(self.entries[found[-1]]["next"])
                return found
            slot = (slot + 1) & (self.slots - 1)
        return []

    def jar_entries(self, j):
        jar = self.jars[j]
        return range(jar["first"], jar["first"] + jar["count"])
