// quv_stream_new and quv_convert when memory runs out: the code, a NULL
// stream, nothing written, no throw. This program is linked with
// --wrap=malloc, so that the library's calls to malloc come here, and fail
// on request.
#include <gtest/gtest.h>

#include <cstddef>

#include "quv.h"

namespace {
bool fail_allocations = false;
}  // namespace

// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the linker's name
extern "C" void* __real_malloc(std::size_t size);
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the linker's name
extern "C" void* __wrap_malloc(std::size_t size) { return fail_allocations ? nullptr : __real_malloc(size); }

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
