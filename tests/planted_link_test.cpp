// Links on the way to the output: each one, whether it names a directory
// of the path, the directory an output is put in, or the output itself, is
// followed only as the kernel's protected-symlinks rule allows. Another
// user's link in a sticky world-writable directory is refused with status 4
// and nothing is touched; the links that rule allows keep working.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "cli_texts.h"
#include "test_support.h"

namespace quv::test {
namespace {

namespace fs = std::filesystem;

using namespace short_score;
const std::string SECRET = "SECRET\n";

// How the output is named through pub/dirlink, a link to the directory secret/.
struct Form {
    const char* why;
    std::vector<std::string> args;
    std::string answer;
};

const Form FORMS[] = {
    {"a file through the link, -o", {"-o", "song.mdt", "pub/dirlink/song.mdc"}, ""},
    {"a file through the link, after 'y'", {"song.mdt", "pub/dirlink/song.mdc"}, "y"},
    {"the link as a directory with a slash", {"-o", "song.mdt", "pub/dirlink/"}, ""},
    {"the link as a directory without one", {"-o", "song.mdt", "pub/dirlink"}, ""},
    {"a deeper path through the link", {"-o", "song.mdt", "pub/dirlink/../secret/song.mdc"}, ""},
    {"a link to the link", {"-o", "song.mdt", "hop/song.mdc"}, ""},
};

struct Owners {
    const char* why;
    uid_t link_owner;
    uid_t dir_owner;
    mode_t dir_mode;
    bool followed;
};

TEST(PlantedLink, EveryLinkOnTheWayIsCheckedByTheRule)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give a link and a directory to another user";
    const Owners owners[] = {
        {"another user's link in a sticky world-writable directory", NOBODY_ID, 0, 01777, false},
        {"the user's own link there", 0, 0, 01777, true},
        {"the link of the directory's owner", NOBODY_ID, NOBODY_ID, 01777, true},
        {"another user's link in a directory that is not sticky", NOBODY_ID, 0, 0777, true},
    };
    for (const Owners& o : owners) {
        for (bool old_output : {true, false}) {
            for (const Form& form : FORMS) {
                SCOPED_TRACE(
                    std::string(o.why) + "; " + form.why + (old_output ? "; an old output" : "; no old output"));
                TempDir dir;
                write_file(dir / "song.mdt", SCORE);
                fs::create_directory(dir / "secret");
                ASSERT_EQ(::chmod((dir / "secret").c_str(), 0700), 0);
                if (old_output)
                    write_file(dir / "secret/song.mdc", SECRET);
                fs::create_directory(dir / "pub");
                ASSERT_EQ(::chown((dir / "pub").c_str(), o.dir_owner, o.dir_owner), 0);
                ASSERT_EQ(::chmod((dir / "pub").c_str(), o.dir_mode), 0);
                fs::create_symlink(dir / "secret", dir / "pub/dirlink");
                ASSERT_EQ(::lchown((dir / "pub/dirlink").c_str(), o.link_owner, o.link_owner), 0);
                // The user's own link, itself allowed, to the planted one.
                fs::create_symlink("pub/dirlink", dir / "hop");
                RunResult result = run_quv(form.args, dir.path, form.answer);
                if (o.followed) {
                    EXPECT_EQ(result.status, 0) << result.err;
                    EXPECT_EQ(read_file(dir / "secret/song.mdc"), CONVERTED);
                } else {
                    EXPECT_EQ(result.status, 4) << result.err;
                    EXPECT_EQ(result.err, texts::CANT_OPEN_OUT);
                    std::vector<std::string> kept;
                    if (old_output) {
                        EXPECT_EQ(read_file(dir / "secret/song.mdc"), SECRET);
                        kept.push_back("song.mdc");
                    }
                    EXPECT_EQ(directory_names(dir / "secret"), kept);
                }
                EXPECT_EQ(fs::read_symlink(dir / "pub/dirlink"), dir / "secret");
                EXPECT_EQ(directory_names(dir / "pub"), std::vector<std::string>{"dirlink"});
            }
        }
    }
}

// Links the rule never forbids: relative and absolute ones, chains, and a
// path that climbs out of where a link led.
TEST(PlantedLink, OrdinaryLinksToDirectoriesAreFollowed)
{
    struct Case {
        const char* why;
        std::vector<std::pair<std::string, std::string>> links;  // name, target
        std::string output;
    };
    const Case cases[] = {
        {"a relative link to a directory", {{"to", "real"}}, "to/song.mdc"},
        {"an absolute link", {{"to", "{dir}/real"}}, "to/song.mdc"},
        {"a chain of links", {{"to", "next"}, {"next", "real"}}, "to/song.mdc"},
        {"a link into a subdirectory, then up", {{"to", "real/sub"}}, "to/../song.mdc"},
        {"the link as the output directory", {{"to", "real"}}, "to/"},
        {"a link that leads to the file", {{"to", "real"}, {"real/song.mdc", "../file.mdc"}}, "to/song.mdc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        write_file(dir / "song.mdt", SCORE);
        fs::create_directories(dir / "real/sub");
        for (const auto& [name, target] : c.links) {
            std::string resolved = target;
            if (resolved.rfind("{dir}", 0) == 0)
                resolved = dir.path + resolved.substr(5);
            fs::create_symlink(resolved, dir / name);
        }
        RunResult result = run_quv({"-o", "song.mdt", c.output}, dir.path);
        ASSERT_EQ(result.status, 0) << result.err;
        bool through_file_link = c.links.size() == 2 && c.links[1].first == "real/song.mdc";
        EXPECT_EQ(read_file(dir / (through_file_link ? "file.mdc" : "real/song.mdc")), CONVERTED);
    }
}

}  // namespace
}  // namespace quv::test
