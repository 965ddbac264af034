// Writes a deterministic, realistic MDT score of a given size to standard
// output: CR LF lines of notes with accidentals and lengths, octave and tempo
// commands, rests, and about one line in ten a Shift-JIS comment.
//
//   score_gen BYTES [SEED]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// splitmix64: small, fast and the same on every machine.
struct Rng {
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
    bool chance(unsigned percent) { return below(100) < percent; }
};

constexpr const char* lengths[] = {"1", "2", "4", "8", "16", "4.", "8.", "32"};
constexpr const char* opening[] = {
    "; generated score for throughput measurements\r\n",
    ";#title bench\r\n",
};

// A Shift-JIS comment: a lead byte 0x81-0x9F or 0xE0-0xEF, a trail byte
// 0x40-0x7E or 0x80-0xFC, with some ASCII between.
void comment_line(Rng& rng, std::string& line)
{
    line += rng.chance(20) ? ";#" : "; ";
    unsigned chars = 8 + rng.below(24);
    for (unsigned i = 0; i < chars; ++i) {
        if (rng.chance(15)) {
            line += static_cast<char>('a' + rng.below(26));
            continue;
        }
        unsigned lead = rng.chance(80) ? 0x81 + rng.below(0x1F) : 0xE0 + rng.below(0x10);
        unsigned trail = 0x40 + rng.below(0xBC);
        if (trail >= 0x7F)
            ++trail;  // 0x7F is never a trail byte
        line += static_cast<char>(lead);
        line += static_cast<char>(trail);
    }
    line += "\r\n";
}

void note_line(Rng& rng, std::string& line)
{
    if (rng.chance(10)) {
        line += "T";
        line += std::to_string(60 + rng.below(140));
        line += ' ';
    }
    if (rng.chance(20)) {
        line += "L";
        line += lengths[rng.below(5)];
        line += ' ';
    }
    unsigned tokens = 10 + rng.below(16);
    for (unsigned i = 0; i < tokens; ++i) {
        unsigned kind = rng.below(100);
        if (kind < 8) {
            line += rng.chance(50) ? 'O' : 'o';
            line += static_cast<char>('2' + rng.below(5));
        } else if (kind < 16) {
            line += rng.chance(80) ? 'R' : 'r';
            if (rng.chance(60))
                line += lengths[rng.below(8)];
        } else {
            char letter = static_cast<char>('A' + rng.below(7));
            line += rng.chance(85) ? letter : static_cast<char>(letter - 'A' + 'a');
            unsigned acc = rng.below(100);
            if (acc < 8)
                line += '#';
            else if (acc < 16)
                line += '+';
            else if (acc < 26)
                line += '-';
            if (rng.chance(55))
                line += lengths[rng.below(8)];
        }
        if (rng.chance(30))
            line += ' ';
    }
    line += "\r\n";
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2 || argc > 3) {
        std::fputs("usage: score_gen BYTES [SEED]\n", stderr);
        return 1;
    }
    std::uint64_t size = std::strtoull(argv[1], nullptr, 10);
    Rng rng{argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 20240601};

    std::string text;
    for (const char* line : opening)
        text += line;
    while (text.size() < size) {
        std::string line;
        if (rng.chance(10))
            comment_line(rng, line);
        else
            note_line(rng, line);
        text += line;
        if (text.size() >= (1u << 20) || text.size() >= size) {
            std::size_t take = text.size() < size ? text.size() : static_cast<std::size_t>(size);
            std::fwrite(text.data(), 1, take, stdout);
            size -= take;
            text.clear();
            if (size == 0)
                break;
        }
    }
    if (size > 0 && !text.empty())
        std::fwrite(text.data(), 1, text.size() < size ? text.size() : static_cast<std::size_t>(size), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
