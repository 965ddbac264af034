// The library on a thread with a small stack, as players and audio callbacks
// give it: every level, both directions, through quv_convert, a stream and
// the program's translation, on a score long enough for the scalar engines'
// chains. A frame too large for the stack crashes the test.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/translation.h"
#include "quv.h"
#include "reference/reference_converters.h"
#include "test_support.h"

namespace quv {
namespace {

// The sanitizers' frames carry red zones; there the stack is only checked
// not to grow without bound.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t STACK = std::size_t{256} * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t STACK = std::size_t{256} * 1024;
#else
constexpr std::size_t STACK = std::size_t{16} * 1024;
#endif
#else
constexpr std::size_t STACK = std::size_t{16} * 1024;
#endif

struct Way {
    const char* name;
    quv_direction direction;
    bool packed;
};
constexpr Way ways[] = {
    {"mdt_to_mdc", QUV_MDT_TO_MDC, false},
    {"mdt_to_mdc_packed", QUV_MDT_TO_MDC, true},
    {"mdc_to_mdt", QUV_MDC_TO_MDT, false},
};

// Score lines, comment lines short and long, and stretches with no octave
// command, so that the engines cut pieces and segments and repair guesses.
std::string score(std::size_t size)
{
    std::mt19937 rng(7);
    const char* const lines[] = {
        "O4 L8 C D E- F#8 G4 A+16 B R4 T120 c d e\n",
        "; a comment line\n",
        ";#title small stack\n",
        "o3 cdefgab o5 CDEFGAB > < *12 +3\n",
        "ab c# d- e+ f g\n",
    };
    std::string s;
    while (s.size() < size) {
        const std::size_t kind = rng() % 12;
        if (kind < 5)
            s += lines[kind];
        else if (kind == 5)
            s.append(";").append(rng() % 3000, 'x').append("\n");
        else
            s += lines[kind % 2 == 0 ? 0 : 4];
    }
    return s;
}

long read_memory(void* source, unsigned char* buf, std::size_t cap)
{
    auto* left = static_cast<std::string_view*>(source);
    const std::size_t n = std::min(cap, left->size());
    std::memcpy(buf, left->data(), n);
    left->remove_prefix(n);
    return static_cast<long>(n);
}

bool write_memory(void* sink, const unsigned char* buf, std::size_t len)
{
    static_cast<std::string*>(sink)->append(reinterpret_cast<const char*>(buf), len);
    return true;
}

// What the thread does; all buffers are made before it starts.
struct Job {
    const Way* way;
    std::string_view input;
    std::vector<unsigned char> converted;
    std::size_t converted_size = 0;
    quv_status convert_status = QUV_OK;
    std::string streamed;
    quv_status stream_status = QUV_OK;
    std::string translated;
    unsigned char* scratch = nullptr;
};

void stream_in_pieces(Job& job)
{
    const unsigned flags = job.way->packed ? QUV_PACKED : 0;
    quv_stream* stream = nullptr;
    job.stream_status = quv_stream_new(&stream, job.way->direction, flags);
    if (job.stream_status != QUV_OK)
        return;
    unsigned char room[777];
    std::size_t at = 0;
    do {
        const std::size_t piece = std::min<std::size_t>(5000, job.input.size() - at);
        const int last = at + piece == job.input.size();
        std::size_t used = 0;
        std::size_t made = 0;
        job.stream_status = quv_stream_convert(stream, reinterpret_cast<const unsigned char*>(job.input.data()) + at,
            piece, &used, room, sizeof room, &made, last);
        job.streamed.append(reinterpret_cast<const char*>(room), made);
        at += used;
    } while (job.stream_status == QUV_OK);
    quv_stream_free(stream);
}

void* run_job(void* arg)
{
    Job& job = *static_cast<Job*>(arg);
    const unsigned flags = job.way->packed ? QUV_PACKED : 0;
    job.convert_status =
        quv_convert(job.way->direction, flags, reinterpret_cast<const unsigned char*>(job.input.data()),
            job.input.size(), job.converted.data(), job.converted.size(), &job.converted_size);
    stream_in_pieces(job);
    std::string_view left = job.input;
    Reader in(read_memory, &left);
    Writer out(write_memory, &job.translated);
    translate(job.way->direction, job.way->packed, in, out, job.scratch);
    flush(out);
    return nullptr;
}

void run_on_small_stack(Job& job)
{
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    // Some targets allow no stack this small; they get their least.
    const std::size_t size = std::max<std::size_t>(STACK, static_cast<std::size_t>(PTHREAD_STACK_MIN));
    ASSERT_EQ(pthread_attr_setstacksize(&attr, size), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, run_job, &job), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);
}

TEST(SmallStack, EveryLevelAndWayGivesTheReferenceBytes)
{
    const std::string mdt = score(std::size_t{300} * 1024);
    const std::string mdc = test::translate(translate_mdt_to_mdc_reference, mdt, false);
    ByteBlock scratch(ENGINE_SCRATCH_SIZE);
    const char* const best = quv_cpu_levels()[0];
    for (const char* const* level = quv_cpu_levels(); *level != nullptr; ++level) {
        ASSERT_EQ(quv_set_cpu_level(*level), QUV_OK);
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(*level) + " " + way.name);
            Job job;
            job.way = &way;
            job.input = way.direction == QUV_MDT_TO_MDC ? std::string_view(mdt) : std::string_view(mdc);
            job.converted.resize(quv_convert_bound(way.direction, way.packed ? QUV_PACKED : 0, job.input.size()));
            job.scratch = scratch.data();
            const std::string expected = test::translate(
                way.direction == QUV_MDT_TO_MDC ? translate_mdt_to_mdc_reference : translate_mdc_to_mdt_reference,
                job.input, way.packed);
            run_on_small_stack(job);
            ASSERT_EQ(job.convert_status, QUV_DONE);
            EXPECT_TRUE(
                std::string(reinterpret_cast<const char*>(job.converted.data()), job.converted_size) == expected);
            ASSERT_EQ(job.stream_status, QUV_DONE);
            EXPECT_TRUE(job.streamed == expected);
            EXPECT_TRUE(job.translated == expected);
        }
    }
    ASSERT_EQ(quv_set_cpu_level(best), QUV_OK);
}

}  // namespace
}  // namespace quv
