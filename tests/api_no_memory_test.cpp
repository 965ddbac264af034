// quv_stream_new and quv_convert when memory runs out: the code, a NULL
// stream, nothing written, no throw.
// The nothrow operator new of this test program fails on request; the
// library allocates by that one alone.
#include <gtest/gtest.h>

#include <new>

#include "quv.h"

namespace {
bool fail_allocations = false;
}  // namespace

// Otherwise the ordinary operator new, so that the ordinary delete matches.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (fail_allocations)
        return nullptr;
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {

TEST(ApiNoMemory, StreamNewSaysSo)
{
    quv_stream* stream = reinterpret_cast<quv_stream*>(&fail_allocations);
    fail_allocations = true;
    EXPECT_EQ(quv_stream_new(&stream, QUV_MDC_TO_MDT, 0), QUV_ERR_NO_MEMORY);
    fail_allocations = false;
    EXPECT_EQ(stream, nullptr);
    EXPECT_STREQ(quv_status_string(QUV_ERR_NO_MEMORY), "out of memory");

    // And with memory, the same call makes a stream that works.
    ASSERT_EQ(quv_stream_new(&stream, QUV_MDC_TO_MDT, 0), QUV_OK);
    const unsigned char in[] = "text";
    unsigned char out[8];
    std::size_t used = 0, made = 0;
    EXPECT_EQ(quv_stream_convert(stream, in, 4, &used, out, sizeof out, &made, 1), QUV_DONE);
    EXPECT_EQ(made, 4u);
    quv_stream_free(stream);
}

TEST(ApiNoMemory, ConvertSaysSoAndWritesNothing)
{
    const unsigned char in[] = "O4 C D E\n";
    unsigned char out[64] = {};
    std::size_t size = 99;
    fail_allocations = true;
    EXPECT_EQ(quv_convert(QUV_MDT_TO_MDC, 0, in, sizeof in - 1, out, sizeof out, &size), QUV_ERR_NO_MEMORY);
    fail_allocations = false;
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(out[0], 0);

    EXPECT_EQ(quv_convert(QUV_MDT_TO_MDC, 0, in, sizeof in - 1, out, sizeof out, &size), QUV_DONE);
    EXPECT_GT(size, 18u);
}

}  // namespace
