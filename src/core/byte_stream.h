// Buffered byte streams over any block source or sink, so the converters run
// the same on files and on byte strings in memory. Block sizes are parameters
// so tests can check that output does not depend on them.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string_view>

namespace quv {

inline constexpr int END_OF_INPUT = -1;
inline constexpr std::size_t DEFAULT_BLOCK_SIZE = std::size_t{64} * 1024;

// Fills buf with up to cap bytes: returns the count, 0 at the end, -1 on error.
using BlockReadFn = long (*)(void* source, unsigned char* buf, std::size_t cap);
// Takes all len bytes; false when they could not all be written.
using BlockWriteFn = bool (*)(void* sink, const unsigned char* buf, std::size_t len);

// The bytes a reader or writer works on: storage of its own, or a view of
// memory it is lent (the library converts straight in its caller's buffers).
// Not <memory>: with C++20 it brings in <unistd.h>, whose getopt names clash
// with the program's own. malloc, not new: the library needs no C++ run-time.
class ByteBlock {
public:
    // size 0 allocates nothing: the library only ever lends blocks views.
    // The program makes its two blocks once, at the start; without the
    // memory for them it cannot go on.
    explicit ByteBlock(std::size_t size) : storage_(allocate(size)), data_(storage_), size_(size) {}
    ~ByteBlock() { std::free(storage_); }
    ByteBlock(const ByteBlock&) = delete;
    ByteBlock& operator=(const ByteBlock&) = delete;

    unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    unsigned char& operator[](std::size_t i) const { return data_[i]; }

    // Works on size bytes at data from now on; the block's own storage stays.
    void view(unsigned char* data, std::size_t size)
    {
        data_ = data;
        size_ = size;
    }

private:
    static unsigned char* allocate(std::size_t size)
    {
        if (size == 0)
            return nullptr;
        auto* storage = static_cast<unsigned char*>(std::malloc(size));
        if (storage == nullptr)
            std::abort();
        return storage;
    }

    unsigned char* storage_;
    unsigned char* data_;
    std::size_t size_;
};

struct Reader {
    BlockReadFn read_fn;
    void* source;
    ByteBlock block;
    std::size_t pos = 0;
    std::size_t end = 0;
    bool failed = false;  // a read error, as opposed to the end of input
    bool ended = false;

    Reader(BlockReadFn fn, void* src, std::size_t block_size = DEFAULT_BLOCK_SIZE)
        : read_fn(fn), source(src), block(block_size)
    {
    }
};

// Loads the next block; false at the end of input or on a read error.
bool refill(Reader& in);

// The next byte 0-255, or END_OF_INPUT at the end or after a read error.
inline int get_byte(Reader& in)
{
    if (in.pos == in.end && !refill(in))
        return END_OF_INPUT;
    return in.block[in.pos++];
}

// The farthest a translate loop's plain store reaches past the bytes
// written when it stores: from MDC a group's four vectors from where the
// group begins (256 bytes at AVX-512), from MDT one vector. The bytes
// written after it cover that; the kernels assert it.
inline constexpr std::size_t PLAIN_STORE_REACH = 256;

struct Writer {
    BlockWriteFn write_fn;
    void* sink;
    ByteBlock block;
    std::size_t len = 0;
    bool failed = false;  // sticky: once set, further bytes are discarded
    // Set by a sink that takes no more for now: the translate loops stop at
    // their next check, to be resumed from where they stopped.
    bool paused = false;
    // Set when the block is the library caller's memory, where no byte past
    // len may be stored even for a moment: the chunk loops then put their
    // last vectors exactly, and the scalar engines write through scratch of
    // their own rather than store ahead in the block.
    bool exact = false;

    Writer(BlockWriteFn fn, void* snk, std::size_t block_size = DEFAULT_BLOCK_SIZE)
        : write_fn(fn), sink(snk), block(block_size)
    {
    }
};

// Writes out the buffered bytes; false (and failed set) when that fails.
bool flush(Writer& out);

inline void put_byte(Writer& out, unsigned char byte)
{
    if (out.len == out.block.size())
        flush(out);
    out.block[out.len++] = byte;
}

void put_bytes(Writer& out, std::string_view bytes);
void put_bytes(Writer& out, const unsigned char* bytes, std::size_t count);

// Span access for loops that work a block at a time. Bytes taken from the
// reader's block are consumed by advancing in.pos; bytes placed at
// write_cursor(out) are committed by advancing out.len. Blocks are written out
// at the same points as byte-at-a-time writing would.

// True when unread bytes are in the block, loading the next one if needed.
inline bool has_unread(Reader& in) { return in.pos < in.end || refill(in); }

inline std::size_t room(const Writer& out) { return out.block.size() - out.len; }
inline unsigned char* write_cursor(Writer& out) { return out.block.data() + out.len; }

}  // namespace quv
