// quv.hpp as an installed header: "mdt FILE" or "mdc FILE" converts FILE to
// standard output with quv::convert, errors as exceptions.
#include <quv.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "mdt") != 0 && std::strcmp(argv[1], "mdc") != 0)) {
        std::fputs("usage: hpp_consumer mdt|mdc FILE\n", stderr);
        return 2;
    }
    std::ifstream file(argv[2], std::ios::binary);
    if (!file) {
        std::perror(argv[2]);
        return 1;
    }
    std::vector<char> in{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    quv::direction way = argv[1][2] == 't' ? quv::direction::mdt_to_mdc : quv::direction::mdc_to_mdt;
    try {
        std::vector<unsigned char> out = quv::convert(way, 0, in).value();
        return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const quv::error& e) {
        std::fprintf(stderr, "hpp_consumer: %s\n", e.what());
        return 1;
    }
}
