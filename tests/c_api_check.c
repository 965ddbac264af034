/* The C API from C: the header compiles as C11 with every warning, the calls
 * link, and a stream in the smallest pieces and rooms agrees with the
 * one-shot call. With no argument it checks itself and exits 0 when all
 * holds; "level" prints the CPU level in use; "set LEVEL" sets it first
 * and then prints it; "mdt FILE" or "mdc FILE"
 * converts FILE to standard output through a stream in 1-byte pieces. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <quv.h>

static int failures = 0;

static void check(int holds, const char* what)
{
    if (!holds) {
        (void)fprintf(stderr, "c_api_check: %s\n", what);
        ++failures;
    }
}

/* Converts in through a stream fed piece bytes a call into room-byte rooms;
 * returns the output's length in out (which has out_size bytes), or
 * (size_t)-1 on a failure. */
static size_t stream_convert(quv_direction direction, unsigned flags, const unsigned char* in, size_t in_size,
    size_t piece, size_t room, unsigned char* out, size_t out_size)
{
    quv_stream* stream = NULL;
    if (quv_stream_new(&stream, direction, flags) != QUV_OK)
        return (size_t)-1;
    size_t at = 0, length = 0;
    quv_status status;
    do {
        size_t give = in_size - at < piece ? in_size - at : piece;
        size_t take_room = out_size - length < room ? out_size - length : room;
        size_t used = 0, made = 0;
        status = quv_stream_convert(stream, in + at, give, &used, out + length, take_room, &made, at + give == in_size);
        if (status < 0 || (status == QUV_OK && used == 0 && made == 0 && take_room > 0 && give > 0)) {
            quv_stream_free(stream);
            return (size_t)-1;
        }
        at += used;
        length += made;
    } while (status != QUV_DONE);
    quv_stream_free(stream);
    return length;
}

static int self_check(void)
{
    static const char score[] = ";opening comment\r\n;#kept\r\nO4 L8 C D E- F#8 G4 A+16 B R4 T120\r\n"
                                ";\"title\r\nO6 c d e f g a b >c\r\n\x1a";
    static unsigned char mdc[1024], stream_out[1024], back[4096];
    const unsigned char* in = (const unsigned char*)score;
    size_t in_size = sizeof score - 1, mdc_size = 0, back_size = 0;

    check(strcmp(quv_version(), QUV_VERSION_STRING) == 0, "quv_version() is the header's");
    check(quv_version_number() == QUV_VERSION_NUMBER, "quv_version_number() is the header's");
    check(strcmp(quv_status_string(99), "unknown status") == 0, "unknown status string");
    check(quv_cpu_level() != NULL && quv_cpu_level()[0] != '\0', "a CPU level is named");

    /* Plain, then packed: mdc_size is the packed length after the loop. */
    for (unsigned flags = 0; flags <= QUV_PACKED; ++flags) {
        size_t bound = quv_convert_bound(QUV_MDT_TO_MDC, flags, in_size);
        check(bound == in_size + 18, "the MDT bound");
        check(quv_convert(QUV_MDT_TO_MDC, flags, in, in_size, mdc, bound, &mdc_size) == QUV_DONE,
            "quv_convert from MDT");
        check(mdc_size <= bound, "MDC within the bound");
        check(stream_convert(QUV_MDT_TO_MDC, flags, in, in_size, 1, 1, stream_out, sizeof stream_out) == mdc_size &&
                  memcmp(stream_out, mdc, mdc_size) == 0,
            "a 1-byte stream from MDT gives the one-shot bytes");
        check(quv_convert(QUV_MDC_TO_MDT, 0, mdc, mdc_size, back, sizeof back, &back_size) == QUV_DONE,
            "quv_convert from MDC");
        check(stream_convert(QUV_MDC_TO_MDT, 0, mdc, mdc_size, 3, 1, stream_out, sizeof stream_out) == back_size &&
                  memcmp(stream_out, back, back_size) == 0,
            "a stream from MDC gives the one-shot bytes");
    }

    /* Codes, not crashes, for what C lets a caller pass. */
    size_t size = 0;
    quv_stream* stream = NULL;
    check(quv_convert((quv_direction)99, 0, in, in_size, mdc, sizeof mdc, &size) == QUV_ERR_ARGUMENT,
        "an unknown direction");
    check(quv_convert_bound((quv_direction)99, 0, 1) == 0, "no bound for an unknown direction");
    check(quv_stream_new(&stream, (quv_direction)-1, 0) == QUV_ERR_ARGUMENT && stream == NULL,
        "no stream for an unknown direction");
    check(quv_convert(QUV_MDT_TO_MDC, 0x80000000u, in, in_size, mdc, sizeof mdc, &size) == QUV_ERR_ARGUMENT,
        "an unknown flag");
    check(quv_convert(QUV_MDT_TO_MDC, QUV_PACKED, in, in_size, mdc, 1, &size) == QUV_ERR_ROOM && size == mdc_size,
        "QUV_ERR_ROOM names the room needed");

    /* The probe and the levels, from C. */
    quv_direction direction = QUV_MDT_TO_MDC;
    check(quv_detect(mdc, mdc_size, &direction) == QUV_DONE && direction == QUV_MDC_TO_MDT,
        "the MDC made is detected as MDC");
    check(quv_detect(in, in_size, &direction) == QUV_DONE && direction == QUV_MDT_TO_MDC,
        "the score is detected as MDT");
    const char* const* levels = quv_cpu_levels();
    size_t count = 0;
    while (levels[count] != NULL)
        ++count;
    check(count > 0 && strcmp(levels[count - 1], "scalar") == 0, "the levels end with scalar");
    check(quv_set_cpu_level("scalar") == QUV_OK && strcmp(quv_cpu_level(), "scalar") == 0, "scalar is set");
    check(quv_set_cpu_level("Scalar") == QUV_ERR_ARGUMENT, "a level's name is exact");
    check(quv_set_cpu_level(levels[0]) == QUV_OK, "the best level is set back");
    return failures == 0 ? 0 : 1;
}

/* Reads a whole file into memory. */
static unsigned char* read_all(const char* path, size_t* size)
{
    FILE* f = fopen(path, "rb");
    if (f == NULL)
        return NULL;
    size_t cap = 1 << 16, len = 0;
    unsigned char* data = malloc(cap);
    while (data != NULL) {
        len += fread(data + len, 1, cap - len, f);
        if (len < cap)
            break;
        unsigned char* more = realloc(data, cap * 2);
        if (more == NULL)
            free(data);
        data = more;
        cap *= 2;
    }
    (void)fclose(f);
    *size = len;
    return data;
}

static int convert_file(quv_direction direction, const char* path)
{
    size_t in_size = 0;
    unsigned char* in = read_all(path, &in_size);
    if (in == NULL) {
        perror(path);
        return 1;
    }
    size_t room = quv_convert_bound(direction, 0, in_size);
    unsigned char* out = malloc(room + 1);
    size_t length = out == NULL ? (size_t)-1 : stream_convert(direction, 0, in, in_size, 1, 1, out, room);
    int status = length == (size_t)-1 || fwrite(out, 1, length, stdout) != length;
    free(out);
    free(in);
    return status;
}

int main(int argc, char** argv)
{
    if (argc == 1)
        return self_check();
    if (argc == 2 && strcmp(argv[1], "level") == 0)
        return puts(quv_cpu_level()) < 0;
    if (argc == 3 && strcmp(argv[1], "set") == 0)
        return quv_set_cpu_level(argv[2]) != QUV_OK || puts(quv_cpu_level()) < 0;
    if (argc == 3 && strcmp(argv[1], "mdt") == 0)
        return convert_file(QUV_MDT_TO_MDC, argv[2]);
    if (argc == 3 && strcmp(argv[1], "mdc") == 0)
        return convert_file(QUV_MDC_TO_MDT, argv[2]);
    (void)fputs("usage: c_api_check [level | set LEVEL | mdt FILE | mdc FILE]\n", stderr);
    return 2;
}
