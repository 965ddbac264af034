/*
 * libquv: converts a music score between MDT, a plain-text letter notation,
 * and MDC, its compact form in which every note is one byte.
 *
 * The library works on bytes in memory only: it opens no file, prints
 * nothing, never aborts or throws, and reads no environment variable but
 * QUV_CPU (which caps the CPU level its kernels use until quv_set_cpu_level
 * sets one; the level changes speed, never output). It needs libc alone.
 * Every call returns a status code; quv_status_string names it.
 *
 * Two ways to convert:
 *   - quv_convert, one call over a whole buffer, with quv_convert_bound
 *     giving the output room that is always enough;
 *   - a quv_stream, fed and drained with the caller's own buffers in pieces
 *     of any size, as a zlib stream is. Any split of the input, with any
 *     output room down to one byte, gives the same bytes as one quv_convert.
 *     A stream's memory is fixed when it is made; it does not grow with the
 *     input.
 *
 * Streams are independent of each other: each may run on its own thread.
 * One stream must not be used by two threads at once.
 */
#ifndef QUV_H
#define QUV_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* On Windows a program that links libquv-1.dll (through its import library
 * libquv.dll.a) needs nothing defined; one that links the static libquv.a
 * defines QUV_STATIC before it includes this header. */
#if defined(_WIN32) && defined(QUV_SHARED_BUILD)
#define QUV_API __declspec(dllexport)
#elif defined(_WIN32) && !defined(QUV_STATIC)
#define QUV_API __declspec(dllimport)
#elif defined(_WIN32)
#define QUV_API
#elif defined(__GNUC__)
#define QUV_API __attribute__((visibility("default")))
#else
#define QUV_API
#endif

/* The version of this header. quv_version() gives the library's. */
#define QUV_VERSION_MAJOR 1
#define QUV_VERSION_MINOR 20
#define QUV_VERSION_PATCH 0
#define QUV_VERSION_STRING "1.20.0"
/* major * 10000 + minor * 100 + patch: 12000 for 1.20.0. */
#define QUV_VERSION_NUMBER (QUV_VERSION_MAJOR * 10000 + QUV_VERSION_MINOR * 100 + QUV_VERSION_PATCH)

/* Status codes. Negative values are errors. An error takes no input and
 * writes no output, but for QUV_ERR_ROOM (see quv_convert). */
typedef enum quv_status {
    QUV_OK = 0,              /* progress made: call again with more input or room */
    QUV_DONE = 1,            /* the end of input was given and all output is out */
    QUV_ERR_NULL = -1,       /* a pointer that must be given is NULL */
    QUV_ERR_ARGUMENT = -2,   /* an unknown direction, flag or level name */
    QUV_ERR_NO_MEMORY = -3,  /* a stream, or quv_convert's work area, could not be allocated */
    QUV_ERR_FINISHED = -4,   /* the stream has ended: quv_stream_reset starts it anew */
    QUV_ERR_ROOM = -5,       /* quv_convert: the output does not fit the room given */
    QUV_ERR_UNSUPPORTED = -6 /* quv_set_cpu_level: this CPU cannot run that level */
} quv_status;

/* Which way to convert. The values are those of the input's type. */
typedef enum quv_direction { QUV_MDT_TO_MDC = 1, QUV_MDC_TO_MDT = 2 } quv_direction;

/* Flags. QUV_PACKED: MDT to MDC keeps only what the compact form needs; it
 * has no effect on MDC to MDT. */
#define QUV_PACKED 1u

/* The library's version: "1.20.0", and 12000 as in QUV_VERSION_NUMBER. */
QUV_API const char* quv_version(void);
QUV_API unsigned quv_version_number(void);

/* A short English sentence for a status code; "unknown status" for a value
 * that is none. The string is static: never free it. */
QUV_API const char* quv_status_string(int status);

/* The CPU level new conversions take: "scalar", "sse4", "avx2", "avx512",
 * "neon" or, in WebAssembly built with SIMD, "wasm-simd128". The one
 * quv_set_cpu_level last set; until then the best level the CPU runs,
 * capped by QUV_CPU, chosen on the first call that needs it. */
QUV_API const char* quv_cpu_level(void);

/* The levels this CPU runs, best first, ending with NULL: for instance
 * {"avx2", "sse4", "scalar", NULL}. The array and its strings are static. */
QUV_API const char* const* quv_cpu_levels(void);

/* Sets the level for the whole process, by its name as quv_cpu_levels gives
 * it (case counts, no blanks), in place of QUV_CPU's. QUV_OK when set;
 * QUV_ERR_NULL for NULL, QUV_ERR_ARGUMENT for a name that is no level,
 * QUV_ERR_UNSUPPORTED for a level this CPU cannot run; a refusal changes
 * nothing. Safe from any thread at any time, before or after the first
 * conversion. A stream keeps the level it was made with, through
 * quv_stream_reset too; quv_convert takes the level in force when called. */
QUV_API quv_status quv_set_cpu_level(const char* name);

/* Tells which way in_size bytes at in are to be converted, as the MDC reader
 * sees them: *direction is QUV_MDC_TO_MDT when the 18 bytes of the MDC
 * signature stand where the reader drops it, at the start of the bytes or
 * right after comment lines (each a ';' and all up to its line feed), and
 * QUV_MDT_TO_MDC otherwise.
 * Reads no byte past in_size. QUV_DONE: more bytes could not change the
 * answer. QUV_OK: the bytes end before the answer is sure (after comment
 * lines, inside one, or inside the signature), and *direction is the best
 * guess: QUV_MDC_TO_MDT when they end inside the signature after its first
 * two bytes (';' and Ctrl-Z, which make the reader drop the line),
 * QUV_MDT_TO_MDC otherwise. QUV_ERR_NULL, with *direction untouched, when
 * direction, or in with a non-zero in_size, is NULL. */
QUV_API quv_status quv_detect(const unsigned char* in, size_t in_size, quv_direction* direction);

/* An output room that is always enough for quv_convert of in_size input
 * bytes in this direction; 0 when that number does not fit in a size_t or the
 * direction is unknown. */
QUV_API size_t quv_convert_bound(quv_direction direction, unsigned flags, size_t in_size);

/* Converts in_size bytes at in (NULL is allowed when in_size is 0) into out,
 * which has out_room bytes. On QUV_DONE *out_size holds the output's length,
 * and no byte of out past it is written. On QUV_ERR_ROOM the output did not
 * fit: *out_size holds the room it needs, and out holds the first out_room
 * bytes of the output. It makes one allocation of a fixed size (128 KiB) for
 * the call, and returns QUV_ERR_NO_MEMORY when that fails. On any error but
 * QUV_ERR_ROOM out is not written. */
QUV_API quv_status quv_convert(quv_direction direction, unsigned flags, const unsigned char* in, size_t in_size,
    unsigned char* out, size_t out_room, size_t* out_size);

/* A conversion in progress. Opaque; made by quv_stream_new, ended by
 * quv_stream_free. */
typedef struct quv_stream quv_stream;

/* Makes a stream for one conversion and sets *stream to it (to NULL on
 * failure). Returns QUV_OK, QUV_ERR_NULL, QUV_ERR_ARGUMENT or
 * QUV_ERR_NO_MEMORY. */
QUV_API quv_status quv_stream_new(quv_stream** stream, quv_direction direction, unsigned flags);

/* Frees the stream and all it holds. NULL is allowed and does nothing. */
QUV_API void quv_stream_free(quv_stream* stream);

/* Starts the stream again, for a new input, in the same direction and with the
 * same flags. Returns QUV_OK or QUV_ERR_NULL. */
QUV_API quv_status quv_stream_reset(quv_stream* stream);

/* Feeds the stream in_size bytes at in and takes up to out_room bytes of
 * output into out. *in_used is set to the input bytes it took and *out_made
 * to the output bytes it wrote, at the start of out; no byte of out past
 * them is written. Input it did not take is to be given again in a later
 * call.
 *
 * end_of_input non-zero says that no input follows the bytes given now. Call
 * again (with more room, and the input not yet taken) while the result is
 * QUV_OK; QUV_DONE means that all input was taken and all output written, and
 * the stream has ended. Without end_of_input the result is QUV_OK: the stream
 * wants more input, or more room when *out_made equals out_room.
 *
 * in may be NULL when in_size is 0, and out when out_room is 0. On an error
 * nothing is taken and nothing written, and *in_used and *out_made are 0. */
QUV_API quv_status quv_stream_convert(quv_stream* stream, const unsigned char* in, size_t in_size, size_t* in_used,
    unsigned char* out, size_t out_room, size_t* out_made, int end_of_input);

#ifdef __cplusplus
}
#endif

#endif /* QUV_H */
