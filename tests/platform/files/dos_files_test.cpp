/*
 * Drives DosFiles, which maps DOS drive names onto host directories, from both sides: an operation
 * goes in under a DOS name, and its effect is read back from the host through TempTree or its
 * failure as a code through error_code_of. The fixture builds a tree and a DosFiles for each test,
 * so current directories and injected failures do not carry over between tests. Within a test they
 * do, and several tests build on their earlier steps, so the order of statements matters. chdir
 * and getdir differ from the other calls in reporting failure by a returned RC_ code.
 */
#include "platform/files/dos_files.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/files/append_file.h"
#include "temp_tree.h"

namespace vox {
namespace {

using test::error_code_of;
using test::TempTree;

// Drives A:, B:, C: in three directories of one tree; C: is the current drive.
class DosFilesTest : public ::testing::Test {
 protected:
  // The map mixes 'A' and 'C' with a lower-case 'b', while the tests say both B: and b:, so
  // letters must match in either case. None of the three directories exists yet at this point: the
  // constructor of DosFiles has to accept a map whose directories are made later.
  DosFilesTest() : files({{'A', tree.path("a")}, {'b', tree.path("b")}, {'C', tree.path("c")}}) {
    tree.mkdir("a");
    tree.write("b/ROOT.TXT", "b-root");
    tree.write("b/TELECOM/FILE.TXT", "telecom-file");
    tree.mkdir("b/TELECOM/Sub");
    tree.write("c/VOXLINE.DEF", "defaults");
    tree.write("c/DIR/X", "c-dir-x");
    // Lies beside a, b and c, not under them, so a drive could reach it only by climbing above its
    // root or through a link.
    tree.write("outside/SECRET.TXT", "secret");
  }
  // The target is stored as given, so a relative one is resolved from the directory holding the
  // link, while rel counts from the root of the tree.
  void link(const std::string& target, const std::string& rel) {
    std::filesystem::create_symlink(target, tree.path(rel));
  }

  // Must stay declared before files: members are built in declaration order, and the map for files
  // is made with tree.path().
  TempTree tree;
  DosFiles files;
};

TEST_F(DosFilesTest, NamesReachTheRightFileWithoutRegardToCase) {
  // Changes A:'s directory without making A: current: the bare names below must still be found on
  // C:.
  ASSERT_EQ(files.chdir("A:\\"), DosFiles::RC_OK);
  struct Case {
    const char* name;
    const char* content;
  } cases[] = {
      {"B:\\TELECOM\\FILE.TXT", "telecom-file"},
      {"b:/telecom/file.txt", "telecom-file"},
      {"B:\\\\TELECOM//.\\FILE.TXT", "telecom-file"},
      {"B:ROOT.TXT", "b-root"},  // relative to B's current directory, its root
      {"voxline.def", "defaults"},  // the current drive C:
      {"\\dir\\x", "c-dir-x"},
      {"B:\\TELECOM\\..\\ROOT.TXT", "b-root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(files.read_all(c.name), c.content);
    EXPECT_TRUE(files.exists(c.name));
    EXPECT_EQ(files.length(c.name), std::string(c.content).size());
  }
}

TEST_F(DosFilesTest, RelativeNamesFollowEachDrivesCurrentDirectory) {
  ASSERT_EQ(files.chdir("B:\\telecom"), DosFiles::RC_OK);
  EXPECT_EQ(files.read_all("B:FILE.TXT"), "telecom-file");
  EXPECT_EQ(files.read_all("B:..\\ROOT.TXT"), "b-root");
  EXPECT_EQ(files.read_all("B:\\ROOT.TXT"), "b-root");
  EXPECT_EQ(files.read_all("VOXLINE.DEF"), "defaults");  // C: did not move
}

// Three answers are told apart: a name that is malformed or climbs above the root, a drive that is
// not mapped, and a well-formed name with no file behind it. "B:\..\c\VOXLINE.DEF" would exist if
// simply joined to the host path, since b and c are neighbours, so the climb itself must be
// refused.
TEST_F(DosFilesTest, BadNamesAndDrivesGiveTheirCodes) {
  struct Case {
    // A std::string, because one name holds a NUL: "AB\0C" with length 4 keeps all four
    // characters, where a plain C string would end at "AB" and test something else.
    std::string name;
    int code;
  } cases[] = {
      {"", ERR_BAD_FILE_NAME},
      {std::string("AB\0C", 4), ERR_BAD_FILE_NAME},
      {"AB\x01.TXT", ERR_BAD_FILE_NAME},
      {"B:X:Y", ERR_BAD_FILE_NAME},
      {"1:FILE", ERR_BAD_FILE_NAME},
      {"B:*.TXT", ERR_BAD_FILE_NAME},
      {"B:\\TELE?OM\\FILE.TXT", ERR_BAD_FILE_NAME},
      {"B:\\..\\c\\VOXLINE.DEF", ERR_BAD_FILE_NAME},        // above the root
      {"B:\\TELECOM\\..\\..\\ROOT.TXT", ERR_BAD_FILE_NAME},
      {"B:" + std::string(300, 'X'), ERR_BAD_FILE_NAME},
      {"Q:FILE.TXT", ERR_DISK_NOT_READY},
      {"B:\\NODIR\\FILE.TXT", ERR_FILE_NOT_FOUND},
      {"B:\\ROOT.TXT\\FILE.TXT", ERR_FILE_NOT_FOUND},  // a file used as a directory
      {"B:\\TELECOM\\NONE.TXT", ERR_FILE_NOT_FOUND},
      {"B:\\TELECOM", ERR_FILE_NOT_FOUND},  // a directory is not a file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_code_of([&] { files.read_all(c.name); }), c.code);
  }
  // A missing directory is an ordinary "no" for exists(), but an unmapped drive is still an error,
  // not a "no".
  EXPECT_FALSE(files.exists("B:\\NODIR\\FILE.TXT"));
  EXPECT_EQ(error_code_of([&] { files.exists("Q:X"); }), ERR_DISK_NOT_READY);
  EXPECT_EQ(error_code_of([&] { files.write_atomic("Q:X", "x"); }), ERR_DISK_NOT_READY);
}

TEST_F(DosFilesTest, DriveWhoseDirectoryIsMissingIsNotReady) {
  // Building the object succeeds even though the directory is missing; the error comes from the
  // first use, for reading and for free space alike.
  DosFiles gone({{'D', tree.path("no-such-dir")}}, 'D');
  EXPECT_EQ(error_code_of([&] { gone.read_all("X"); }), ERR_DISK_NOT_READY);
  EXPECT_EQ(error_code_of([&] { gone.free_space('D'); }), ERR_DISK_NOT_READY);
}

TEST_F(DosFilesTest, LinksMayNotLeadOutOfTheDrive) {
  // The first three links lead outside by a directory, by an absolute file and by a relative file.
  // The next points inside b at a name that does not exist, and is refused as well; the last stays
  // inside and must work.
  link(tree.path("outside"), "b/OUT");
  link(tree.path("outside/SECRET.TXT"), "b/LEAK.TXT");
  link("../outside/SECRET.TXT", "b/REL.TXT");
  link(tree.path("b/nowhere"), "b/DANGLING.TXT");
  link("TELECOM/FILE.TXT", "b/INSIDE.TXT");
  for (const char* name : {"B:\\OUT\\SECRET.TXT", "B:LEAK.TXT", "B:REL.TXT", "B:DANGLING.TXT"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(error_code_of([&] { files.read_all(name); }), ERR_BAD_FILE_NAME);
    // The writing calls need the same check as reading: following a link here would overwrite or
    // extend the file outside, or create b/nowhere. The checks after the loop prove that neither
    // happened.
    EXPECT_EQ(error_code_of([&] { files.write_atomic(name, "owned"); }), ERR_BAD_FILE_NAME);
    EXPECT_EQ(error_code_of([&] { files.append(name, "owned"); }), ERR_BAD_FILE_NAME);
  }
  EXPECT_EQ(files.chdir("B:\\OUT"), DosFiles::RC_PATH_NOT_FOUND);
  EXPECT_EQ(tree.read("outside/SECRET.TXT"), "secret");
  EXPECT_FALSE(tree.exists("b/nowhere"));
  // The refused links are left out of the listing, as is the directory TELECOM; the link that
  // stays inside is listed like a file.
  EXPECT_EQ(files.list("B:*.*"), (std::vector<std::string>{"INSIDE.TXT", "ROOT.TXT"}));

  // A link that stays inside works, and saving through it updates what it points at.
  EXPECT_EQ(files.read_all("B:INSIDE.TXT"), "telecom-file");
  // Replacing the name itself would turn the link into a plain file and leave FILE.TXT with its
  // old text. The two checks below catch either result.
  files.write_atomic("B:INSIDE.TXT", "updated");
  EXPECT_EQ(tree.read("b/TELECOM/FILE.TXT"), "updated");
  EXPECT_TRUE(std::filesystem::is_symlink(tree.path("b/INSIDE.TXT")));
  // Removing it removes the name only.
  files.remove("B:INSIDE.TXT");
  EXPECT_FALSE(tree.exists("b/INSIDE.TXT"));
  EXPECT_EQ(tree.read("b/TELECOM/FILE.TXT"), "updated");
}

TEST_F(DosFilesTest, WriteAtomicReplacesExistingSpellingAndCreatesNewAsTyped) {
  files.write_atomic("b:\\telecom\\file.txt", "replaced");
  files.write_atomic("B:\\TELECOM\\New.Txt", "created");
  // The whole directory is compared, so a second file spelled "file.txt" or a forgotten temporary
  // would show up here.
  EXPECT_EQ(tree.names("b/TELECOM"), (std::vector<std::string>{"FILE.TXT", "New.Txt", "Sub"}));
  EXPECT_EQ(tree.read("b/TELECOM/FILE.TXT"), "replaced");
  EXPECT_EQ(files.read_all("B:\\TELECOM\\NEW.TXT"), "created");
}

TEST_F(DosFilesTest, WriteAtomicKeepsPermissions) {
  // A replacement that is a newly made file does not inherit the old mode by itself, so
  // write_atomic has to carry 0640 over.
  std::filesystem::permissions(tree.path("c/VOXLINE.DEF"), std::filesystem::perms(0640));
  files.write_atomic("VOXLINE.DEF", "new");
  EXPECT_EQ(std::filesystem::status(tree.path("c/VOXLINE.DEF")).permissions(),
            std::filesystem::perms(0640));
}

TEST_F(DosFilesTest, FullDiskLeavesTheOldFileWholeAndNoLeftovers) {
  // 64 KiB against a limit of 4096 bytes: the write runs out partway, which is the case that could
  // leave half a file.
  const std::string big(64 * 1024, 'n');
  {
    test::FileSizeLimit limit(4096);
    EXPECT_EQ(error_code_of([&] { files.write_atomic("VOXLINE.DEF", big); }), ERR_DISK_FULL);
    EXPECT_EQ(error_code_of([&] { files.append("VOXLINE.DEF", big); }), ERR_DISK_FULL);
  }
  // append may have written what fitted; write_atomic must not have touched the file.
  EXPECT_EQ(tree.read("c/VOXLINE.DEF").substr(0, 8), "defaults");
  // Hidden names count in this listing, so a temporary left by the failed save would appear beside
  // DIR and VOXLINE.DEF.
  EXPECT_EQ(tree.names("c"), (std::vector<std::string>{"DIR", "VOXLINE.DEF"}));

  // The failed append may have lengthened the file, so it is reset; the second round then runs
  // write_atomic alone and can compare the full content instead of the first 8 characters.
  tree.write("c/VOXLINE.DEF", "defaults");
  {
    test::FileSizeLimit limit(4096);
    EXPECT_EQ(error_code_of([&] { files.write_atomic("VOXLINE.DEF", big); }), ERR_DISK_FULL);
  }
  EXPECT_EQ(tree.read("c/VOXLINE.DEF"), "defaults");
}

// What a killed save left: its hidden temporaries of that very file, whose program is
// gone, go; everything else stays, the user's own dotfiles above all.
TEST_F(DosFilesTest, StaleTemporariesOfAFileAreRemovedAndNothingElse) {
  const std::string dead = std::to_string(test::ended_pid());
  const std::string alive = std::to_string(::getpid());
  // A name qualifies as a dot, the file's name in any case, ".tmp", a process number, "-" and a
  // final number with nothing after it. Only the first two names fit with an ended process. The
  // others each miss one point: a live process, no number, a trailing "x", no leading dot, or
  // another file's name.
  for (const std::string& name : std::vector<std::string>{".VOXLINE.DEF.tmp" + dead + "-1", ".voxline.def.tmp" + dead + "-12", ".VOXLINE.DEF.tmp" + alive + "-3",
        ".VOXLINE.DEF.bak", ".VOXLINE.DEF.tmp", ".VOXLINE.DEF.tmp" + dead, ".VOXLINE.DEF.tmp" + dead + "-1x",
        ".VOXLINE.DEF.tmpx-1", "VOXLINE.DEF.tmp" + dead + "-1", ".VOXLINE.KEY.tmp" + dead + "-1", ".profile"})
    tree.write("c/" + name, "x");
  tree.mkdir("c/.VOXLINE.DEF.tmp" + dead + "-2");  // not a file: not ours

  EXPECT_EQ(files.remove_stale_temporaries("VOXLINE.DEF"), 2);
  std::vector<std::string> kept{".VOXLINE.DEF.bak",
                                ".VOXLINE.DEF.tmp",
                                ".VOXLINE.DEF.tmp" + dead,
                                ".VOXLINE.DEF.tmp" + dead + "-1x",
                                ".VOXLINE.DEF.tmp" + dead + "-2",
                                ".VOXLINE.DEF.tmp" + alive + "-3",
                                ".VOXLINE.DEF.tmpx-1",
                                ".VOXLINE.KEY.tmp" + dead + "-1",
                                ".profile",
                                "DIR",
                                "VOXLINE.DEF",
                                "VOXLINE.DEF.tmp" + dead + "-1"};
  // The process numbers differ from run to run, and so does the order of the names holding them;
  // the expected list is sorted here instead of being written in order.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(tree.names("c"), kept);
  EXPECT_EQ(tree.read("c/VOXLINE.DEF"), "defaults");
  // Tidying never fails: a drive that is not there has nothing to tidy.
  EXPECT_EQ(files.remove_stale_temporaries("Q:VOXLINE.DEF"), 0);
}

TEST_F(DosFilesTest, AppendCreatesThenAppends) {
  files.append("B:\\TELECOM\\Dump.Vxl", "one ");
  // The second spelling must find the file made by the first; a separate DUMP.VXL would leave "one
  // " alone in Dump.Vxl.
  files.append("B:\\TELECOM\\DUMP.VXL", "two");
  EXPECT_EQ(tree.read("b/TELECOM/Dump.Vxl"), "one two");
}

TEST_F(DosFilesTest, RemoveAndRename) {
  files.remove("b:root.txt");
  EXPECT_FALSE(tree.exists("b/ROOT.TXT"));
  EXPECT_EQ(error_code_of([&] { files.remove("B:ROOT.TXT"); }), ERR_FILE_NOT_FOUND);
  // A directory is answered as if no file were there, and TELECOM stays, as the rename below
  // depends on it.
  EXPECT_EQ(error_code_of([&] { files.remove("B:\\TELECOM"); }), ERR_FILE_NOT_FOUND);

  files.rename("B:\\TELECOM\\FILE.TXT", "B:\\MOVED.TXT");
  EXPECT_EQ(tree.read("b/MOVED.TXT"), "telecom-file");
  // The target already exists when case is ignored, yet it is the source itself, so this must not
  // end in ERR_FILE_EXISTS as the rename onto OTHER.TXT does further down.
  files.rename("B:MOVED.TXT", "B:Moved.txt");  // the same file, new spelling
  EXPECT_EQ(tree.names("b"), (std::vector<std::string>{"Moved.txt", "TELECOM"}));
  files.rename("b:Moved.txt", "B:Moved.txt");  // to itself: nothing happens
  EXPECT_EQ(tree.names("b"), (std::vector<std::string>{"Moved.txt", "TELECOM"}));

  tree.write("b/OTHER.TXT", "other");
  EXPECT_EQ(error_code_of([&] { files.rename("B:MOVED.TXT", "B:other.txt"); }), ERR_FILE_EXISTS);
  EXPECT_EQ(error_code_of([&] { files.rename("B:NONE.TXT", "B:X.TXT"); }), ERR_FILE_NOT_FOUND);
  // C: is ready and the target name is free; the rename is refused because it would cross from one
  // drive to another.
  EXPECT_EQ(error_code_of([&] { files.rename("B:MOVED.TXT", "C:X.TXT"); }), ERR_BAD_FILE_NAME);
  EXPECT_EQ(error_code_of([&] { files.rename("B:MOVED.TXT", "B:\\NODIR\\X"); }),
            ERR_FILE_NOT_FOUND);
  // The free-space probe renames "B:1" to itself: only an unready drive matters.
  EXPECT_EQ(error_code_of([&] { files.rename("B:1", "B:1"); }), ERR_FILE_NOT_FOUND);
  EXPECT_EQ(error_code_of([&] { files.rename("Q:1", "Q:1"); }), ERR_DISK_NOT_READY);
  EXPECT_EQ(tree.read("b/Moved.txt"), "telecom-file");
}

TEST_F(DosFilesTest, ListMatchesDosWildcardsInTheGivenDirectory) {
  for (const char* n : {"A.TXT", "b.txt", "README", "notes.doc", "AB.TXT", ".hidden"}) {
    tree.write(std::string("b/TELECOM/") + n, "x");
  }
  using Names = std::vector<std::string>;
  // Sorted without regard to case: by plain character codes b.txt would come after README. The
  // hidden file and the directory Sub are missing on purpose.
  const Names all{"A.TXT", "AB.TXT", "b.txt", "FILE.TXT", "notes.doc", "README"};
  // A drive or directory without a pattern lists the same as "*.*", which also takes README, a
  // name with no dot. "*." takes names without an extension, and "?" stands for one character
  // here, so "?.TXT" gives A.TXT and b.txt but not AB.TXT.
  struct Case {
    const char* pattern;
    Names names;
  } cases[] = {
      {"B:\\TELECOM\\*.*", all},
      {"B:\\telecom\\", all},
      {"B:\\TELECOM\\*.txt", {"A.TXT", "AB.TXT", "b.txt", "FILE.TXT"}},
      {"B:\\TELECOM\\?.TXT", {"A.TXT", "b.txt"}},
      {"B:\\TELECOM\\*.", {"README"}},
      {"B:\\TELECOM\\r*", {"README"}},
      {"B:\\TELECOM\\*.EXE", {}},
      {"B:", {"ROOT.TXT"}},
      {"B:*.*", {"ROOT.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(files.list(c.pattern), c.names);
  }
  ASSERT_EQ(files.chdir("B:\\TELECOM"), DosFiles::RC_OK);
  EXPECT_EQ(files.list("B:*.DOC"), Names{"notes.doc"});
  EXPECT_EQ(error_code_of([&] { files.list("B:\\NODIR\\*.*"); }), ERR_FILE_NOT_FOUND);
  EXPECT_EQ(error_code_of([&] { files.list("Q:*.*"); }), ERR_DISK_NOT_READY);
}

TEST_F(DosFilesTest, FreeSpaceOfMappedDrivesOnly) {
  EXPECT_GT(files.free_space('b'), 0u);
  EXPECT_EQ(error_code_of([&] { files.free_space('Q'); }), ERR_DISK_NOT_READY);
}

TEST_F(DosFilesTest, ChdirAndGetdirReturnCodes) {
  // A marker value: it shows that getdir really stores "" for the root, and later that a failing
  // getdir stores nothing.
  std::string dir = "untouched";
  EXPECT_EQ(files.getdir('B', dir), DosFiles::RC_OK);
  EXPECT_EQ(dir, "");
  // The rows run in order on one object, each starting from the directory the row before left. The
  // failing rows in the middle must leave TELECOM\Sub in place, so that "B:.." then climbs to
  // TELECOM.
  struct Case {
    // One path ends in a NUL: 14 characters and the NUL make the 15 given. chdir accepts it there,
    // though a NUL inside a file name is an error for read_all.
    std::string path;
    int rc;
    const char* dir_after;  // getdir of B afterwards
  } cases[] = {
      {"B:\\telecom", DosFiles::RC_OK, "TELECOM"},
      {std::string("B:\\TELECOM\\SUB\0", 15), DosFiles::RC_OK, "TELECOM\\Sub"},
      {"B:\\NOPE", DosFiles::RC_PATH_NOT_FOUND, "TELECOM\\Sub"},
      {"B:\\ROOT.TXT", DosFiles::RC_PATH_NOT_FOUND, "TELECOM\\Sub"},
      {"B:\\..", DosFiles::RC_PATH_NOT_FOUND, "TELECOM\\Sub"},
      {"B:\\TE*", DosFiles::RC_PATH_NOT_FOUND, "TELECOM\\Sub"},
      {"", DosFiles::RC_PATH_NOT_FOUND, "TELECOM\\Sub"},
      {"Q:\\X", DosFiles::RC_INVALID_DRIVE, "TELECOM\\Sub"},
      {"1:\\X", DosFiles::RC_INVALID_DRIVE, "TELECOM\\Sub"},
      {"B:..", DosFiles::RC_OK, "TELECOM"},
      {"B:\\", DosFiles::RC_OK, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(files.chdir(c.path), c.rc);
    EXPECT_EQ(files.getdir('b', dir), DosFiles::RC_OK);
    // The directory is reported in its spelling on disk, without drive or leading backslash:
    // "B:\telecom" is read back as TELECOM.
    EXPECT_EQ(dir, c.dir_after);
  }
  dir = "untouched";
  EXPECT_EQ(files.getdir('Q', dir), DosFiles::RC_INVALID_DRIVE);
  EXPECT_EQ(dir, "untouched");
  EXPECT_EQ(files.getdir('C', dir), DosFiles::RC_OK);
  EXPECT_EQ(dir, "");
}

TEST_F(DosFilesTest, InjectedFailuresHitWritesOnlyAndRunOut) {
  // Two failures are armed. The read uses up none, write_atomic and remove take one each without
  // touching the file, and the third write goes through.
  files.inject_failure(ERR_WRITE_PROTECTED, 2);
  EXPECT_EQ(files.read_all("VOXLINE.DEF"), "defaults");  // reads are not writes
  EXPECT_EQ(error_code_of([&] { files.write_atomic("VOXLINE.DEF", "x"); }), ERR_WRITE_PROTECTED);
  EXPECT_EQ(error_code_of([&] { files.remove("VOXLINE.DEF"); }), ERR_WRITE_PROTECTED);
  EXPECT_EQ(tree.read("c/VOXLINE.DEF"), "defaults");
  files.write_atomic("VOXLINE.DEF", "saved");
  EXPECT_EQ(tree.read("c/VOXLINE.DEF"), "saved");
}

// What a transfer asks before it writes: which file a name is, under any spelling, drive or
// link; whether the program has it open; and a file made only if the name is free.
TEST_F(DosFilesTest, WhichFileANameIs) {
  link("VOXLINE.DEF", "c/ALIAS.DEF");
  // Equality is decided by the entry reached, not by the text. It therefore has to hold for names
  // that do not exist yet: voxline.key and C:\VOXLINE.KEY would become one file, while the same
  // name in DIR or on B: would not.
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"voxline.def", "C:\\VOXLINE.DEF", true},
      {"C:ALIAS.DEF", "voxline.def", true},  // through a link
      {"C:DIR\\X", "C:\\dir\\x", true},
      {"voxline.key", "C:\\VOXLINE.KEY", true},  // both missing: the same entry once made
      {"voxline.key", "C:\\DIR\\VOXLINE.KEY", false},
      {"voxline.key", "B:VOXLINE.KEY", false},
      {"voxline.def", "voxline.key", false},
      {"B:ROOT.TXT", "B:ROOT.TX", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    // Asked both ways round, since the answer must not depend on which name comes first.
    EXPECT_EQ(files.same_file(c.a, c.b), c.same);
    EXPECT_EQ(files.same_file(c.b, c.a), c.same);
  }
  // Gives the last part alone, spelled as on disk, for a directory too; a name that does not exist
  // comes back as typed.
  EXPECT_EQ(files.name_on_disk("b:\\telecom\\file.txt"), "FILE.TXT");
  EXPECT_EQ(files.name_on_disk("B:\\TELECOM\\SUB"), "Sub");
  EXPECT_EQ(files.name_on_disk("B:new.txt"), "new.txt");

  EXPECT_FALSE(files.open_in_this_program("C:ALIAS.DEF"));
  {
    // Opened under the real name and asked for through the link, so the open file must be
    // recognised by identity, not by name. The end of the block closes it, and the check after the
    // block expects it to be forgotten.
    AppendFile open;
    open.open(files, "voxline.def");
    EXPECT_TRUE(files.open_in_this_program("C:ALIAS.DEF"));
    EXPECT_FALSE(files.open_in_this_program("B:ROOT.TXT"));
    EXPECT_FALSE(files.open_in_this_program("B:MISSING"));
  }
  EXPECT_FALSE(files.open_in_this_program("voxline.def"));

  AppendFile made;
  made.create_new(files, "B:NEW.TXT");
  made.write("n");
  made.close();
  EXPECT_EQ(tree.read("b/NEW.TXT"), "n");
  // The name is taken whether a file in another case, a directory or a link holds it. The check
  // after the loop shows that a refused create_new has not emptied the existing file.
  for (const char* taken : {"B:new.txt", "B:TELECOM", "C:ALIAS.DEF"})
    EXPECT_EQ(error_code_of([&] { made.create_new(files, taken); }), ERR_FILE_EXISTS) << taken;
  EXPECT_EQ(tree.read("b/NEW.TXT"), "n");
}

TEST(DosFilesDefaults, DrivesAtoCShareTheStartDirectory) {
  TempTree tree;
  tree.write("F.TXT", "f");
  // A:, B: and C: all stand for the same directory here, so F.TXT written once is found under each
  // letter and with none. D: gets no entry.
  DosFiles files(DosFiles::default_drive_map(tree.root()));
  EXPECT_EQ(files.current_drive(), 'C');
  for (const char* name : {"A:F.TXT", "B:F.TXT", "C:F.TXT", "F.TXT"}) {
    EXPECT_EQ(files.read_all(name), "f") << name;
  }
  EXPECT_FALSE(files.is_mapped('D'));
}

}  // namespace
}  // namespace vox
