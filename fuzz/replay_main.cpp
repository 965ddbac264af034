// Without libFuzzer: runs a target once on every file named, or found in the
// directories named, so that the ordinary build checks the seed corpus.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Turns each command-line argument into a list of files and passes each file's bytes, read whole
// into memory, to the linked target, whose failed checks abort the process instead of returning an
// error.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> inputs_in(const std::filesystem::path& path)
{
    // A path that is no directory, even a missing one, is passed on as it is, so that main's open
    // reports it.
    if (!std::filesystem::is_directory(path))
        return {path};
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    // Directory iteration order is unspecified; sorting keeps runs repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char* argv[])
{
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        for (const auto& file : inputs_in(argv[i])) {
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                (void)std::fprintf(stderr, "cannot read %s\n", file.c_str());
                return 1;
            }
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++count;
        }
    }
    (void)std::printf("%d inputs checked\n", count);
    // No arguments, or only empty directories, count as failure, so a misplaced corpus cannot pass
    // unnoticed.
    return count > 0 ? 0 : 1;
}
