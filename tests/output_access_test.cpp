// Replacing a file of another owner never widens who may use it. The new
// file keeps the old owner where quv may give it, the old group where it may
// (alone, when the owner cannot be kept), and otherwise its group gets none
// of what the old group had, in the mode or in the access control list. The
// old file's list and attributes are kept with /proc and without it, and a
// directory's default list is never added to a file that had none.
// Run as a user made for the test, with real groups.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "test_support.h"

namespace quv::test {
namespace {

namespace fs = std::filesystem;

using namespace short_score;
const std::string OLD = "old bytes\n";
const char* const ACL_NAME = "system.posix_acl_access";
const char* const DEFAULT_ACL_NAME = "system.posix_acl_default";

// A user made with useradd, whose primary group is "users" and who is also
// in "staff"; "outside" is a group the user is not in. Removed at the end.
struct TestUser {
    std::string name = "quvt" + std::to_string(::getpid());
    std::string users = name + "u";
    std::string staff = name + "s";
    std::string outside = name + "o";
    uid_t uid = 0;
    gid_t users_gid = 0, staff_gid = 0, outside_gid = 0;
    std::string error;
    TestUser()
    {
        for (const std::string& group : {users, staff, outside}) {
            RunResult made = run_program({"groupadd", group}, "/");
            if (made.status != 0) {
                error = "groupadd " + group + ": " + made.err;
                return;
            }
        }
        RunResult made =
            run_program({"useradd", "-M", "-N", "-g", users, "-G", staff, "-s", "/usr/sbin/nologin", name}, "/");
        if (made.status != 0) {
            error = "useradd: " + made.err;
            return;
        }
        // Each look-up overwrites the last one's result.
        auto gid_of = [](const std::string& group_name, gid_t& gid) {
            const group* found = ::getgrnam(group_name.c_str());
            if (found != nullptr)
                gid = found->gr_gid;
            return found != nullptr;
        };
        const passwd* user = ::getpwnam(name.c_str());
        if (user != nullptr)
            uid = user->pw_uid;
        if (user == nullptr || !gid_of(users, users_gid) || !gid_of(staff, staff_gid) || !gid_of(outside, outside_gid))
            error = "the new user or groups cannot be looked up";
    }
    ~TestUser()
    {
        (void)run_program({"userdel", name}, "/");
        for (const std::string& group : {users, staff, outside})
            (void)run_program({"groupdel", group}, "/");
    }
    TestUser(const TestUser&) = delete;
    TestUser& operator=(const TestUser&) = delete;
};

// Runs quv in dir as the test user with the user's groups; with /proc taken
// away in a mount namespace of its own when without_proc.
RunResult run_as(const TestUser& user, const std::string& args, const std::string& dir, bool without_proc)
{
    std::string command = "exec setpriv --reuid=" + user.name + " --regid=" + user.users + " --init-groups " +
                          quv_shell_command(true) + " " + args;
    if (without_proc)
        return run_program({"unshare", "-m", "sh", "-c", "umount -l /proc && " + command}, dir);
    return run_program({"sh", "-c", command}, dir);
}

// Why this machine cannot run these tests, or "".
std::string cannot_run(const TestUser& user, bool without_proc)
{
    if (::geteuid() != 0)
        return "needs root, to make a user and groups and run quv as that user";
    if (testing_windows_build() || !emulator_command().empty())
        return "runs the native Linux binary as another user";
    if (!user.error.empty())
        return user.error;
    if (without_proc && !why_not_without_proc().empty())
        return why_not_without_proc();
    TempDir dir;
    ::chmod(dir.path.c_str(), 0755);
    if (run_as(user, "--version", dir.path, without_proc).status != 0)
        return without_proc ? "quv cannot run as another user without /proc here"
                            : "setpriv cannot run quv as another user here";
    return "";
}

// The tags of an access control list's entries.
constexpr std::uint16_t USER_OBJ = 0x01, USER = 0x02, GROUP_OBJ = 0x04, GROUP = 0x08, MASK = 0x10, OTHER = 0x20;
constexpr std::uint32_t NO_ID = 0xFFFFFFFF;

struct stat stat_of(const std::string& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

enum class Group { USERS, STAFF, OUTSIDE };

struct AccessCase {
    const char* why;
    Group old_group;  // the old file is root's, in this group
    mode_t old_mode;
    bool acl;         // the old file has the list below
    Group new_group;  // the group the new file must have
    mode_t new_mode;
    bool acl_narrowed;         // its list has the old group's entries cleared
    bool default_acl = false;  // the directory gives new files a list
};

TEST(Access, ReplacingAnotherOwnersFileNeverWidensIt)
{
    const AccessCase cases[] = {
        {"a group the user is in is kept alone", Group::STAFF, 0660, false, Group::STAFF, 0660, false},
        {"the user's own group", Group::USERS, 0664, false, Group::USERS, 0664, false},
        {"a group the user is not in: its bits go", Group::OUTSIDE, 0666, false, Group::USERS, 0606, false},
        {"set-group bit with a group kept", Group::STAFF, 02660, false, Group::STAFF, 02660, false},
        {"set-group bit with a group lost", Group::OUTSIDE, 02666, false, Group::USERS, 0606, false},
        {"a list, group kept", Group::STAFF, 0660, true, Group::STAFF, 0660, false},
        {"a list, group lost: its entries go", Group::OUTSIDE, 0666, true, Group::USERS, 0666, true},
        {"no list, in a directory that gives one", Group::STAFF, 0660, false, Group::STAFF, 0660, false, true},
    };
    TestUser user;
    for (bool without_proc : {false, true}) {
        std::string why = cannot_run(user, without_proc);
        if (!why.empty())
            GTEST_SKIP() << why;
        for (const AccessCase& c : cases) {
            SCOPED_TRACE(std::string(c.why) + (without_proc ? ", without /proc" : ""));
            auto gid_of = [&user](Group g) {
                return g == Group::USERS ? user.users_gid : g == Group::STAFF ? user.staff_gid : user.outside_gid;
            };
            TempDir dir;
            ::chmod(dir.path.c_str(), 0755);
            fs::create_directory(dir / "shared");
            ::chmod((dir / "shared").c_str(), 0777);
            write_file(dir / "song.mdt", SCORE);
            ::chmod((dir / "song.mdt").c_str(), 0644);
            const std::string out = dir / "shared/out.mdc";
            write_file(out, OLD);
            gid_t old_gid = gid_of(c.old_group);
            ASSERT_EQ(::chown(out.c_str(), 0, old_gid), 0);
            ASSERT_EQ(::chmod(out.c_str(), c.old_mode), 0);
            // user::rw- user:nobody:r-- group::rw- group:OLD:rw- mask::rw- other::rw-
            const std::uint32_t old = old_gid;
            std::string acl = raw_acl({{USER_OBJ, 6, NO_ID}, {USER, 4, NOBODY_ID}, {GROUP_OBJ, 6, NO_ID},
                {GROUP, 6, old}, {MASK, 6, NO_ID}, {OTHER, (c.old_mode & 07), NO_ID}});
            if (c.acl && ::setxattr(out.c_str(), ACL_NAME, acl.data(), acl.size(), 0) != 0)
                GTEST_SKIP() << "the temporary directory's file system keeps no ACLs";
            if (c.default_acl && ::setxattr((dir / "shared").c_str(), DEFAULT_ACL_NAME, acl.data(), acl.size(), 0) != 0)
                GTEST_SKIP() << "the temporary directory's file system keeps no ACLs";
            RunResult result = run_as(user, "-o song.mdt shared/out.mdc", dir.path, without_proc);
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(read_file(out), CONVERTED);
            struct stat st = stat_of(out);
            EXPECT_EQ(st.st_uid, user.uid);
            EXPECT_EQ(st.st_gid, gid_of(c.new_group));
            EXPECT_EQ(st.st_mode & 07777, c.new_mode);
            std::string narrowed = raw_acl({{USER_OBJ, 6, NO_ID}, {USER, 4, NOBODY_ID}, {GROUP_OBJ, 0, NO_ID},
                {GROUP, 0, old}, {MASK, 6, NO_ID}, {OTHER, (c.old_mode & 07), NO_ID}});
            EXPECT_EQ(attribute_of(out, ACL_NAME), !c.acl ? std::string("(none)") : c.acl_narrowed ? narrowed : acl);
            EXPECT_EQ(directory_names(dir / "shared"), std::vector<std::string>{"out.mdc"});
        }
    }
}

// As the report had it: user:nobody:r-- group::r-- mask::rw- and a
// user.color, replaced by root with /proc taken away.
TEST(Access, WithoutProcTheListAndAttributesAreKept)
{
    std::string why = why_not_without_proc();
    if (!why.empty())
        GTEST_SKIP() << why;
    TempDir dir;
    write_file(dir / "song.mdt", SCORE);
    const std::string out = dir / "out.mdc";
    write_file(out, OLD);
    std::string acl = raw_acl(
        {{USER_OBJ, 6, NO_ID}, {USER, 4, NOBODY_ID}, {GROUP_OBJ, 4, NO_ID}, {MASK, 6, NO_ID}, {OTHER, 0, NO_ID}});
    if (::setxattr(out.c_str(), ACL_NAME, acl.data(), acl.size(), 0) != 0 ||
        ::setxattr(out.c_str(), "user.color", "blue", 4, 0) != 0)
        GTEST_SKIP() << "the temporary directory's file system keeps no ACLs or user attributes";
    mode_t mode_before = stat_of(out).st_mode;
    std::string command = "umount -l /proc && exec " + quv_shell_command() + " -o song.mdt out.mdc";
    RunResult result = run_program({"unshare", "-m", "sh", "-c", command}, dir.path);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(out), CONVERTED);
    EXPECT_EQ(attribute_of(out, ACL_NAME), acl);
    EXPECT_EQ(attribute_of(out, "user.color"), "blue");
    EXPECT_EQ(stat_of(out).st_mode, mode_before);
}

// A directory's default list is for files made there, not for a file
// that is replaced and had none; with /proc and without.
TEST(Access, DefaultListOfTheDirectoryIsNotAddedWithoutProc)
{
    std::string why = why_not_without_proc();
    if (!why.empty())
        GTEST_SKIP() << why;
    TempDir dir;
    write_file(dir / "song.mdt", SCORE);
    write_file(dir / "out.mdc", OLD);
    ::chmod((dir / "out.mdc").c_str(), 0600);
    std::string acl = raw_acl(
        {{USER_OBJ, 6, NO_ID}, {USER, 6, NOBODY_ID}, {GROUP_OBJ, 4, NO_ID}, {MASK, 6, NO_ID}, {OTHER, 4, NO_ID}});
    if (::setxattr(dir.path.c_str(), DEFAULT_ACL_NAME, acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "the temporary directory's file system keeps no ACLs";
    std::string command = "umount -l /proc && exec " + quv_shell_command() + " -o song.mdt out.mdc";
    RunResult result = run_program({"unshare", "-m", "sh", "-c", command}, dir.path);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(attribute_of(dir / "out.mdc", ACL_NAME), "(none)");
    EXPECT_EQ(stat_of(dir / "out.mdc").st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace quv::test
