// No frame of the library over 4 KiB, from the frame sizes the compiler
// wrote beside each object of the core (-fstack-usage): a line per
// function, "place<TAB>bytes<TAB>static|dynamic|bounded".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr long MOST_FRAME = 4096;

TEST(StackFrames, NoneOfTheLibraryPasses4KiB)
{
    if (QUV_FRAME_SIZES == 0)
        GTEST_SKIP() << "the sanitizers' frames are larger by design";
    std::vector<std::string> too_large;
    int objects = 0;
    int functions = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QUV_CORE_OBJECTS)) {
        if (entry.path().extension() != ".su")
            continue;
        ++objects;
        std::ifstream file(entry.path());
        for (std::string line; std::getline(file, line);) {
            std::istringstream fields(line.substr(line.rfind('\t', line.rfind('\t') - 1) + 1));
            long bytes = 0;
            std::string kind;
            fields >> bytes >> kind;
            ++functions;
            if (bytes > MOST_FRAME || kind == "dynamic")
                too_large.push_back(line);
        }
    }
    // The core has a score of sources, each with functions: an empty look
    // proves nothing.
    EXPECT_GE(objects, 15);
    EXPECT_GE(functions, 50);
    EXPECT_TRUE(too_large.empty()) << too_large.size() << " frames, the first: " << too_large.front();
}

}  // namespace
