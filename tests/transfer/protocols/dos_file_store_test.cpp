#include "transfer/protocols/dos_file_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files/append_file.h"
#include "platform/files/temp_tree.h"

namespace vox::proto {
namespace {

// The longest name a received file is stored under.
constexpr std::size_t MAX_NAME = 64;

// Directory parts and a drive letter are dropped, control bytes vanish, reserved characters become
// underscores, and dots and spaces at either end go. An empty result means that nothing usable was
// left.
TEST(ReceivedName, MakesTheSentNameSafe) {
  // The case with a zero byte gives its length explicitly, because a string made from the bare
  // literal would stop at that byte.
  const struct {
    std::string sent, safe;
  } cases[] = {
      {"REPORT.TXT", "REPORT.TXT"},
      {"report.txt", "report.txt"},
      {"../../etc/passwd", "passwd"},
      {"/etc/passwd", "passwd"},
      {"C:\\x", "x"},
      {"C:x", "x"},
      {"dir\\sub/name.c", "name.c"},
      {"a\x1b[2Jb", "a[2Jb"},
      {std::string("n\0ul", 4), "nul"},
      {"bell\a\r\n\x7f.txt", "bell.txt"},
      {"", ""},
      {".", ""},
      {"..", ""},
      {"...", ""},
      {"../", ""},
      {".bashrc", "bashrc"},
      {" . .hidden", "hidden"},
      {"name.", "name"},
      {"name . ", "name"},
      {"my file?.txt", "my_file_.txt"},
      {"a:b*c<d>e|f\"g", "b_c_d_e_f_g"},  // "a:" is a drive in front of the name
      {"x:y:z", "y_z"},
      {"\xc7\xfc.dat", "\xc7\xfc.dat"},  // bytes above 127 are code-page letters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    EXPECT_EQ(safe_received_name(c.sent), c.safe);
  }
}

TEST(ReceivedName, LongNamesAreCutKeepingTheExtension) {
  const std::string stem(300, 's');
  EXPECT_EQ(safe_received_name(stem + ".tar"), std::string(MAX_NAME - 4, 's') + ".tar");
  EXPECT_EQ(safe_received_name(stem), std::string(MAX_NAME, 's'));
  // An "extension" too long to be one is just cut with the rest.
  EXPECT_EQ(safe_received_name("a." + stem), "a." + std::string(MAX_NAME - 2, 's'));
}

// The number goes in front of the last dot only, so A.B.C with 12 becomes A.B-12.C; without a dot
// it goes at the end.
TEST(ReceivedName, NumberedNamesKeepTheExtension) {
  EXPECT_EQ(numbered_name("REPORT.TXT", 1), "REPORT-1.TXT");
  EXPECT_EQ(numbered_name("A.B.C", 12), "A.B-12.C");
  EXPECT_EQ(numbered_name("README", 2), "README-2");
}

class DosFileStoreTest : public ::testing::Test {
 protected:
  DosFileStoreTest() : files_(DriveMap{{'B', tree_.root() + "/b"}, {'C', tree_.root() + "/c"}}, 'C') {}
  void SetUp() override {
    tree_.mkdir("b/in");
    tree_.mkdir("c");
  }
  // Runs one whole receive and returns the name the store chose, or "<refused>" when it gave no
  // sink.
  std::string receive(DosFileStore& store, const std::string& sent, const std::string& bytes,
                      std::optional<int64_t> length = std::nullopt, int64_t mtime = 0, bool resume = false) {
    auto sink = store.open_received(sent, length, mtime, resume);
    if (!sink) return "<refused>";
    sink->write(bytes);
    sink->finish(length, mtime);
    return sink->name();
  }

  // Must stay declared before files_, whose initialiser calls tree_.root(): members are built in
  // declaration order.
  test::TempTree tree_;
  DosFiles files_;
};

TEST_F(DosFileStoreTest, ReceivesIntoItsDirectoryNeverAboveIt) {
  DosFileStore store(files_, "B:\\IN");
  EXPECT_EQ(receive(store, "../../../etc/passwd", "p"), "B:\\IN\\passwd");
  EXPECT_EQ(receive(store, "C:\\AUTOEXEC.BAT", "a"), "B:\\IN\\AUTOEXEC.BAT");
  // ".." cleans to an empty name, and the store then falls back to RECEIVED.
  EXPECT_EQ(receive(store, "..", "dots"), "B:\\IN\\RECEIVED");
  EXPECT_EQ(tree_.names("b/in"), (std::vector<std::string>{"AUTOEXEC.BAT", "RECEIVED", "passwd"}));
  EXPECT_EQ(tree_.names("b"), (std::vector<std::string>{"in"}));
  EXPECT_EQ(tree_.names("c"), (std::vector<std::string>{}));
  EXPECT_EQ(tree_.read("b/in/passwd"), "p");
  EXPECT_EQ(store.received().size(), 3u);
}

TEST_F(DosFileStoreTest, NeverOverwritesAndSaysWhereTheFileWent) {
  tree_.write("b/REPORT.TXT", "old");
  tree_.mkdir("b/DATA");  // a directory is taken too
  DosFileStore store(files_, "B:");
  EXPECT_EQ(receive(store, "report.txt", "new1"), "B:report-1.txt");  // names match without regard to case
  // report-1.txt from the step before also blocks REPORT-1.TXT, so the number moves on to 2.
  EXPECT_EQ(receive(store, "REPORT.TXT", "new2"), "B:REPORT-2.TXT");
  EXPECT_EQ(receive(store, "DATA", "d"), "B:DATA-1");
  EXPECT_EQ(receive(store, "fresh", "f"), "B:fresh");
  EXPECT_EQ(tree_.read("b/REPORT.TXT"), "old");
  EXPECT_EQ(tree_.read("b/report-1.txt"), "new1");
  EXPECT_EQ(tree_.read("b/REPORT-2.TXT"), "new2");
  // "fresh" kept its own name and so leaves no note.
  EXPECT_EQ(store.notes(),
            (std::vector<std::string>{"saved as B:report-1.txt", "saved as B:REPORT-2.TXT", "saved as B:DATA-1"}));
}

// State files kept apart (a console's) are protected where they are, under any drive that
// reaches them; their names elsewhere are a user's files like any other.
TEST_F(DosFileStoreTest, StateFilesKeptApartAreProtectedWhereTheyAre) {
  const DosFiles apart(DriveMap{{'C', tree_.root() + "/b/in"}}, 'C');
  DosFileStore store(files_, "B:\\IN", &apart);
  EXPECT_EQ(receive(store, "VOXLINE.DEF", "d"), "B:\\IN\\VOXLINE-1.DEF");
  DosFileStore elsewhere(files_, "C:", &apart);
  EXPECT_EQ(receive(elsewhere, "voxline.key", "k"), "C:voxline.key");
  DosFileStore none(files_, "C:", nullptr);
  EXPECT_EQ(receive(none, "voxline.dir", "r"), "C:voxline.dir");
  EXPECT_EQ(tree_.names("b/in"), (std::vector<std::string>{"VOXLINE-1.DEF"}));
  EXPECT_EQ(tree_.names("c"), (std::vector<std::string>{"voxline.dir", "voxline.key"}));
}

TEST_F(DosFileStoreTest, LengthCutsThePaddingAndTheDateIsKept) {
  DosFileStore store(files_, "B:");
  EXPECT_EQ(receive(store, "x.bin", std::string(1024, 'x'), 1000, 1600000000), "B:x.bin");
  EXPECT_EQ(tree_.read("b/x.bin"), std::string(1000, 'x'));
  EXPECT_EQ(files_.modified_time("B:x.bin"), 1600000000);
  // Fewer bytes than announced: kept as they came, never grown.
  EXPECT_EQ(receive(store, "y.bin", "abc", 10), "B:y.bin");
  EXPECT_EQ(tree_.read("b/y.bin"), "abc");
}

// A download broken off leaves its file and a record beside it; only the same offer (name,
// length, date) with resume continues it, and only while nothing else has it open.
TEST_F(DosFileStoreTest, ResumeNeedsTheSameOfferOfTheFileItLeft) {
  DosFileStore first(files_, "B:");
  auto sink = first.open_received("big.dat", 22, 1000, false);
  ASSERT_TRUE(sink);
  sink->write("first half ");
  sink->abandon();
  ASSERT_TRUE(tree_.exists("b/.big.dat.resume"));
  const std::string record = tree_.read("b/.big.dat.resume");
  EXPECT_EQ(record.rfind("VOXLINE PARTIAL DOWNLOAD 1\nsent big.dat\nlength 22\nmtime 1000\nsize 11\n", 0), 0u) << record;

  const struct {
    const char* what;
    std::string sent;
    std::optional<int64_t> length;
    int64_t mtime;
    bool resume;
  } others[] = {
      {"no resume offered", "big.dat", 22, 1000, false},
      {"another length", "big.dat", 23, 1000, true},
      {"no length", "big.dat", std::nullopt, 1000, true},
      {"another date", "big.dat", 22, 999, true},
      {"another spelling", "BIG.DAT", 22, 1000, true},
  };
  for (const auto& o : others) {
    SCOPED_TRACE(o.what);
    DosFileStore store(files_, "B:");
    auto other = store.open_received(o.sent, o.length, o.mtime, o.resume);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->offset(), 0);
    EXPECT_NE(other->name(), "B:big.dat");
    other->finish(0, 0);
    files_.remove(other->name());
  }
  {
    // The file the user has open (here as if it were the capture) is no target either.
    AppendFile capture;
    capture.open(files_, "B:BIG.DAT");
    DosFileStore store(files_, "B:");
    auto other = store.open_received("big.dat", 22, 1000, true);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->name(), "B:big-1.dat");
    other->abandon();  // empty: no record
    files_.remove("B:big-1.dat");
  }
  EXPECT_EQ(tree_.read("b/big.dat"), "first half ");
  EXPECT_EQ(tree_.read("b/.big.dat.resume"), record);

  DosFileStore store(files_, "B:");
  auto again = store.open_received("big.dat", 22, 1000, true);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->name(), "B:big.dat");
  EXPECT_EQ(again->offset(), 11);
  again->write("second half");
  again->finish(22, 1000);
  EXPECT_EQ(tree_.read("b/big.dat"), "first half second half");
  EXPECT_EQ(tree_.names("b"), (std::vector<std::string>{"big.dat", "in"}));
  EXPECT_TRUE(store.notes().empty());
}

// A hidden file of the record's name that is not a record of ours stays as it is, and its
// neighbour is not taken for a partial download.
TEST_F(DosFileStoreTest, AForeignRecordIsNeitherTrustedNorReplaced) {
  tree_.write("b/notes.txt", "mine");
  tree_.write("b/.notes.txt.resume", "VOXLINE PARTIAL DOWNLOAD 1\nsent notes.txt\nlength 99\n");
  DosFileStore store(files_, "B:");
  auto sink = store.open_received("notes.txt", 99, 0, true);
  ASSERT_TRUE(sink);
  EXPECT_EQ(sink->name(), "B:notes-1.txt");
  sink->write("x");
  sink->abandon();
  EXPECT_EQ(tree_.read("b/notes.txt"), "mine");
  EXPECT_EQ(tree_.read("b/.notes.txt.resume"), "VOXLINE PARTIAL DOWNLOAD 1\nsent notes.txt\nlength 99\n");
}

TEST_F(DosFileStoreTest, SendsNamedFilesInOrder) {
  std::string all;
  for (int i = 0; i < 700; ++i) all.push_back(static_cast<char>(i & 0xFF));
  tree_.write("c/ONE.BIN", all);
  tree_.write("b/in/two", "");
  DosFileStore store(files_, "B:");
  store.add_to_send("ONE.BIN");
  store.add_to_send("B:\\IN\\TWO");
  auto one = store.next_to_send();
  ASSERT_TRUE(one);
  EXPECT_EQ(one->name(), "ONE.BIN");
  EXPECT_EQ(one->size(), 700);
  EXPECT_GT(one->mtime(), 0);
  EXPECT_EQ(one->read(0, 1024), all);
  EXPECT_EQ(one->read(100, 300), all.substr(100, 300));
  EXPECT_EQ(one->read(650, 128), all.substr(650));
  EXPECT_EQ(one->read(700, 128), "");
  auto two = store.next_to_send();
  ASSERT_TRUE(two);
  EXPECT_EQ(two->name(), "two");  // as on disk, not as typed at the prompt
  EXPECT_EQ(two->size(), 0);
  EXPECT_FALSE(store.next_to_send());
}

TEST_F(DosFileStoreTest, AMissingFileToSendThrows) {
  DosFileStore store(files_, "B:");
  store.add_to_send("NONE.TXT");
  // Only next_to_send is wrapped here: adding a missing name is accepted, and the error appears
  // when its turn comes.
  EXPECT_EQ(test::error_code_of([&] { store.next_to_send(); }), ERR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace vox::proto
