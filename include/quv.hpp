// libquv for C++17 and later: quv.h's calls with a stream that frees itself
// and conversions into std::vector. Header-only; it adds no symbol to the
// library.
//
// Every call gives its error as a value, in a quv::result, and the caller
// chooses what to do with it: test it (ok(), status()), or take value(),
// which throws quv::error for an error. The constructor of quv::stream
// throws; quv::stream::make does not. Built without exceptions, nothing
// throws: test ok() before value().
#ifndef QUV_HPP
#define QUV_HPP

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "quv.h"

namespace quv {

enum class direction { mdt_to_mdc = QUV_MDT_TO_MDC, mdc_to_mdt = QUV_MDC_TO_MDT };

// For flags: MDT to MDC keeps only what the compact form needs.
inline constexpr unsigned packed = QUV_PACKED;

// A status below zero, as an exception.
class error : public std::runtime_error {
public:
    explicit error(quv_status code) : std::runtime_error(quv_status_string(code)), code_(code) {}
    quv_status code() const noexcept { return code_; }

private:
    quv_status code_;
};

// Throws quv::error for an error; gives any other status back.
inline quv_status check(quv_status status)
{
#if defined(__cpp_exceptions)
    if (status < 0)
        throw error(status);
#endif
    return status;
}

// A status with what the call made, which is meaningful when ok().
template <class T>
class result {
public:
    result(quv_status status, T value) : status_(status), value_(std::move(value)) {}

    quv_status status() const noexcept { return status_; }
    bool ok() const noexcept { return status_ >= 0; }
    explicit operator bool() const noexcept { return ok(); }

    // What the call made; throws quv::error when it failed.
    T& value() &
    {
        check(status_);
        return value_;
    }
    T&& value() &&
    {
        check(status_);
        return std::move(value_);
    }
    T* operator->() noexcept { return &value_; }
    T& operator*() & noexcept { return value_; }

private:
    quv_status status_;
    T value_;
};

// What one call of stream::convert took and wrote.
struct progress {
    std::size_t in_used = 0;
    std::size_t out_made = 0;
};

// A quv_stream that it owns: freed when it goes, moved but never copied.
class stream {
public:
    // Throws quv::error when the stream cannot be made.
    explicit stream(direction way, unsigned flags = 0)
    {
        check(quv_stream_new(&handle_, static_cast<quv_direction>(way), flags));
    }

    // A stream, or the status that says why there is none.
    static result<stream> make(direction way, unsigned flags = 0) noexcept
    {
        stream made;
        quv_status status = quv_stream_new(&made.handle_, static_cast<quv_direction>(way), flags);
        return {status, std::move(made)};
    }

    stream(stream&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    stream& operator=(stream&& other) noexcept
    {
        if (this != &other) {
            quv_stream_free(handle_);
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    stream(const stream&) = delete;
    stream& operator=(const stream&) = delete;
    ~stream() { quv_stream_free(handle_); }

    // Takes what it can of in_size bytes at in and writes up to out_room
    // bytes at out, as quv_stream_convert: QUV_OK wants more input or room,
    // QUV_DONE has ended the stream.
    result<progress> convert(const unsigned char* in, std::size_t in_size, unsigned char* out,
                             std::size_t out_room, bool end_of_input) noexcept
    {
        progress made;
        quv_status status = quv_stream_convert(handle_, in, in_size, &made.in_used, out, out_room,
                                               &made.out_made, end_of_input ? 1 : 0);
        return {status, made};
    }

    // Starts it again for a new input, same direction and flags.
    quv_status reset() noexcept { return quv_stream_reset(handle_); }

    // Empty after a move from it, or when make() failed.
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    quv_stream* get() const noexcept { return handle_; }

private:
    stream() = default;
    quv_stream* handle_ = nullptr;
};

// Converts in_size bytes at in, whole, into a vector of just the output's
// size. From MDC the first room is a guess, three times the input; an
// output that needs more (at most four times) is converted again.
inline result<std::vector<unsigned char>> convert(direction way, unsigned flags, const unsigned char* in,
                                                  std::size_t in_size)
{
    std::vector<unsigned char> out;
    auto c_way = static_cast<quv_direction>(way);
    std::size_t bound = quv_convert_bound(c_way, flags, in_size);
    std::size_t room = way == direction::mdc_to_mdt ? std::min(bound, in_size * 3 + 64) : bound;
    quv_status status = QUV_ERR_ROOM;
    std::size_t size = 0;
    for (int attempt = 0; attempt < 2 && status == QUV_ERR_ROOM; ++attempt) {
#if defined(__cpp_exceptions)
        try {
            out.resize(room);
        } catch (const std::exception&) {  // bad_alloc, or length_error past max_size()
            return {QUV_ERR_NO_MEMORY, std::vector<unsigned char>()};
        }
#else
        out.resize(room);
#endif
        // A room of 0 for a non-empty input (an unknown direction or flag,
        // or a bound past size_t) lets the call say which it is.
        status = quv_convert(c_way, flags, in, in_size, out.data(), out.size(), &size);
        room = size;
    }
    out.resize(status == QUV_DONE ? size : 0);
    return {status, std::move(out)};
}

// Any contiguous bytes: std::string_view, std::string, std::vector<char>.
template <class Bytes>
result<std::vector<unsigned char>> convert(direction way, unsigned flags, const Bytes& in)
{
    static_assert(sizeof(*std::data(in)) == 1, "convert takes a range of bytes");
    return convert(way, flags, reinterpret_cast<const unsigned char*>(std::data(in)), std::size(in));
}

// What quv_detect tells of the bytes: their type, and whether more bytes
// could not change the answer.
struct detection {
    direction type = direction::mdt_to_mdc;
    bool sure = false;
};

inline result<detection> detect(const unsigned char* in, std::size_t in_size) noexcept
{
    quv_direction found = QUV_MDT_TO_MDC;
    quv_status status = quv_detect(in, in_size, &found);
    return {status, detection{static_cast<direction>(found), status == QUV_DONE}};
}

// The CPU levels this CPU runs, best first.
inline std::vector<std::string_view> cpu_levels()
{
    std::vector<std::string_view> names;
    for (const char* const* name = quv_cpu_levels(); *name != nullptr; ++name)
        names.emplace_back(*name);
    return names;
}

}  // namespace quv

#endif  // QUV_HPP
