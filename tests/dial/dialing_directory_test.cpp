/*
 * Pins down the directory's 128-byte records, then the directory screen built from them. The
 * record tests compare encoded and decoded entries with bytes put together by hand, so a mistake
 * shared by both directions still shows. The screen tests write a directory file or leave it
 * missing, script Alt-D and the answers, run the simulated terminal until it is idle, then examine
 * the screen, the file, the dial state and the bytes sent. Where a table of cases needs a fresh
 * start, each case gets its own simulator beside the fixture's.
 */
#include "dial/dialing_directory.h"

#include <gtest/gtest.h>

#include "core/console_io.h"
#include "dial/dial_entry.h"
#include "dial/dialing_directory_fixture.h"
#include "sim/screen_frames.h"
#include "sim/shown_texts.h"

namespace vox {
namespace {

using sim::blank_line;
using sim::blank_record_bytes;
using sim::header_bytes;
using sim::int16;
using sim::record_at;
using sim::sample_entry;
using sim::special_bytes;

// Fixes the layout on disk. The name takes bytes 0 to 23, the number 24 to 59 and its length 60
// and 61, low byte first. Moving any field would make existing directory files read wrongly, even
// if encode and decode still agreed with each other.
TEST(DialEntryRecord, LayoutOfTheRecordsANewDirectoryHolds) {
  EXPECT_EQ(blank_dial_entry().encode(), blank_record_bytes());
  EXPECT_EQ(special_record("ATDT").encode(), special_bytes("ATDT"));
  EXPECT_EQ(special_record("").encode(), special_bytes(""));
  EXPECT_EQ(directory_header().encode(), header_bytes());
}

// Gives most fields a value other than the blank one, so that a field written to the wrong offset,
// or dropped by decode, changes the bytes compared.
TEST(DialEntryRecord, FieldsRoundTripAndTheSpareBytesStay) {
  DialEntry e = sample_entry("Bulletin board", "1-212-555-0100");
  e.set_baud("1200");
  e.parity = 'N';
  e.data_bits = '8';
  e.echo = 'Y';
  e.strip_count = 2;
  e.strip_spec = "013/010/007/000///////////";
  e.set_pacing("!");
  e.spare = std::string(24, 'z');
  const std::string bytes = e.encode();
  ASSERT_EQ(bytes.size(), 128u);
  // The number has 14 characters and its field 36, so 22 spaces go in front. The length stored at
  // byte 60 tells how many characters at the right end are the number.
  EXPECT_EQ(bytes.substr(24, 36), std::string(22, ' ') + "1-212-555-0100");
  EXPECT_EQ(bytes.substr(60, 2), int16(14));
  EXPECT_EQ(bytes.substr(71, 2), int16(2));
  // Pacing text is padded on the right, unlike the number, and its own count follows: one
  // character, two spaces, then 1.
  EXPECT_EQ(bytes.substr(99, 5), "!  " + int16(1));
  EXPECT_EQ(bytes.substr(104), std::string(24, 'z'));
  const DialEntry back = DialEntry::decode(bytes);
  // Encoding the decoded record must give the same bytes, spare ones included, so that rewriting
  // an entry loses nothing it does not understand.
  EXPECT_EQ(back.encode(), bytes);
  EXPECT_EQ(back.significant_number(), "1-212-555-0100");
  EXPECT_EQ(back.pacing(), "!");
}

// The number given has 38 characters for a field of 36, so the final "89" is cut off and the
// stored length is 36, not 38. A name is cut in the same way at 24.
TEST(DialEntryRecord, LongTextKeepsItsLeftmostCharacters) {
  DialEntry e;
  e.set_number(std::string(30, '1') + "23456789");
  EXPECT_EQ(e.number_length, 36);
  EXPECT_EQ(e.significant_number(), std::string(30, '1') + "234567");
  e.set_name(std::string(30, 'n'));
  EXPECT_EQ(e.name, std::string(24, 'n'));
}

// Counts read from a file may hold any 16-bit value, yet they select parts of fixed fields. Decode
// brings them into range: -5 becomes 0, a strip count of 99 becomes 3, a pacing length of 300
// becomes 3 and a number length of 1000 becomes 36.
TEST(DialEntryRecord, CountsOutsideTheirFieldsAreTakenAsTheNearestInside) {
  std::string bytes = blank_record_bytes();
  bytes.replace(60, 2, int16(-5));
  bytes.replace(71, 2, int16(99));
  bytes.replace(102, 2, int16(300));
  const DialEntry e = DialEntry::decode(bytes);
  EXPECT_EQ(e.number_length, 0);
  EXPECT_EQ(e.significant_number(), "");
  EXPECT_EQ(e.strip_count, 3);
  EXPECT_EQ(e.pacing_length, 3);
  bytes.replace(60, 2, int16(1000));
  EXPECT_EQ(DialEntry::decode(bytes).significant_number().size(), 36u);
  // A short record reads as if padded with zeros.
  EXPECT_EQ(DialEntry::decode("INITIALIII").name, "INITIALIII" + std::string(14, '\0'));
}

// The pair count follows from where the first "//" stands, counted from 1: position 1 gives 0
// pairs, 8 gives 1, 16 gives 2 and 24 gives 3. A "//" anywhere else, or none at all, gives no
// count, which is different from a valid count of 0.
TEST(DialEntryRecord, StripSpecPairs) {
  struct Case {
    std::string spec;
    std::optional<int> pairs;
  };
  const Case cases[] = {
      {std::string(26, '/'), 0},
      {"013/010///////////////////", 1},
      {"013/010/007/000///////////", 2},
      {"065/066/067/068/069/070///", 3},
      {"13/10/////////////////////", std::nullopt},  // first "//" at position 6
      {"013/010/x", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_spec_pairs(c.spec), c.pairs) << c.spec;
}

// Adds nothing; it only gives the suite its name. GoogleTest builds a new fixture for each test,
// so files, page and dial state do not carry over from one test to the next.
struct Directory : sim::DirectoryFixture {};

// The new file has 64 records of 128 bytes, 8192 in all: the header, three special strings and 60
// blank entries. The same run then fixes the whole first page, column by column.
TEST_F(Directory, AMissingFileIsCreatedAndPageOneListsBlankEntries) {
  ASSERT_FALSE(sim.dir.exists("voxline.dir"));
  open();
  const std::string f = file();
  ASSERT_EQ(f.size(), 8192u);
  EXPECT_EQ(record_at(f, 1), header_bytes());
  EXPECT_EQ(record_at(f, 2), special_bytes("ATDT"));
  EXPECT_EQ(record_at(f, 3), special_bytes(""));
  EXPECT_EQ(record_at(f, 4), special_bytes(""));
  for (int r = 5; r <= 64; ++r) EXPECT_EQ(record_at(f, r), blank_record_bytes()) << r;

  // Opening the directory beeps once. Later tests count from this, so two beeps there mean one
  // refusal.
  EXPECT_EQ(sim.beeps(), 1);
  EXPECT_EQ(sim.row(1), "===DIALING DIRECTORY  1 ===   Modem dialing command = ATDT");
  EXPECT_EQ(sim.row(2), std::string(27, ' ') + "Long distance service +# =");
  EXPECT_EQ(sim.row(3), std::string(49, ' ') + "-# =");
  EXPECT_EQ(sim.screen.row_text(4).substr(0, 79),
            "   Name" + std::string(29, ' ') + "Phone #   Comm Param  Echo Mesg Strip Pace ");
  // The heading bar is reversed in columns 1 to 79 only; column 80 and the row below keep their
  // normal colors.
  for (int c = 1; c <= 79; ++c) EXPECT_TRUE(reversed(4, c)) << c;
  EXPECT_FALSE(reversed(4, 80));
  EXPECT_FALSE(reversed(5, 1));
  // Entry n of page one stands on row n + 4, so the 15 entries fill rows 5 to 19 and row 20 stays
  // empty above the prompt.
  for (int n = 1; n <= 15; ++n) EXPECT_EQ(sim.row(n + 4), blank_line(n)) << n;
  const std::string line = sim.screen.row_text(5);
  EXPECT_EQ(line.substr(29, 14), "- --- --- ----");  // columns 30 to 43
  EXPECT_EQ(line.substr(46, 10), " 300-E-7-1");      // 47 to 56
  EXPECT_EQ(line.substr(60, 1), "N");                // 61
  EXPECT_EQ(line.substr(65, 1), "N");                // 66
  EXPECT_EQ(line.substr(69, 3), " N ");              // 70 to 72
  EXPECT_EQ(line.substr(74, 3), "  N");              // 75 to 77
  EXPECT_EQ(sim.row(20), "");
  EXPECT_EQ(sim.row(21), "Enter Dir. #:             | or...     Enter: R to revise or add to directory");
  EXPECT_EQ(sim.row(22), std::string(45, ' ') + "M for manual dialing");
  EXPECT_EQ(sim.row(23), std::string(41, ' ') + "F / B to page through directory");
  EXPECT_EQ(sim.row(24), std::string(45, ' ') + "X to exit to terminal");
  EXPECT_EQ(sim.row(25), std::string(26, ' ') + "| For long distance service, precede entry # with +/-");
  EXPECT_EQ(sim.screen.cursor_row(), 21);
  EXPECT_EQ(sim.screen.cursor_column(), 14);
  EXPECT_TRUE(sim.screen.cursor_visible());
  EXPECT_EQ(p.st.dial.directory_page, 1);
  EXPECT_EQ(p.st.dial.page_first, 1);
  EXPECT_EQ(p.st.dial.page_last, 15);
  EXPECT_EQ(p.st.dial.dial_command, "ATDT");
}

// The marker at the start of the file alone decides, and its case matters. Without it the whole
// file is replaced; with it, opening the directory must not change a byte.
TEST_F(Directory, AFileWithoutTheHeaderIsMadeAgainAndAGoodOneIsKept) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Some of these files are longer than a directory and some shorter. All must end at exactly 8192
  // bytes, so nothing of a longer old file may stay behind the new records.
  const Case cases[] = {
      {"empty", ""},
      {"wrong marker", "INITIALII" + std::string(8000, 'x')},
      {"lower case marker", "initialiii" + blank_record_bytes().substr(10) + std::string(20000, '\0')},
      {"short", "INIT"},
  };
  for (const Case& c : cases) {
    sim::TerminalSim s;
    s.dir.write("voxline.dir", c.bytes);
    sim::run_directory(s);
    const std::string f = s.dir.read("voxline.dir");
    ASSERT_EQ(f.size(), 8192u) << c.what;
    EXPECT_EQ(record_at(f, 1), header_bytes()) << c.what;
    EXPECT_EQ(record_at(f, 2), special_bytes("ATDT")) << c.what;
    EXPECT_EQ(record_at(f, 64), blank_record_bytes()) << c.what;
    EXPECT_EQ(s.row(5), blank_line(1)) << c.what;
  }

  // Every special string differs from the default here, which shows that the heading and the dial
  // state come from records 2 to 4 of the file.
  make_directory({{1, sample_entry("Alice", "555-1234")}}, "ATDP", "1-800-", "9,");
  const std::string before = file();
  open();
  EXPECT_EQ(file(), before);
  EXPECT_EQ(sim.row(1), "===DIALING DIRECTORY  1 ===   Modem dialing command = ATDP");
  EXPECT_EQ(sim.row(2), std::string(27, ' ') + "Long distance service +# = 1-800-");
  EXPECT_EQ(sim.row(3), std::string(49, ' ') + "-# = 9,");
  EXPECT_EQ(sim.row(5), sim::entry_line(1, "Alice", "555-1234"));
  EXPECT_EQ(p.st.dial.long_distance_plus, "1-800-");
  EXPECT_EQ(p.st.dial.long_distance_minus, "9,");
}

// Columns 55 to 80 leave room for 24 characters and two spaces. Only the display is cut: the dial
// state keeps all 28 characters of the plus string, since that is what a dial would need.
TEST_F(Directory, LongDistanceStringsShowTheirFirst24CharactersFromColumn55) {
  make_directory({}, "ATDT", std::string(24, 'p') + "PLUS", "m" + std::string(30, '-'));
  open();
  EXPECT_EQ(sim.screen.row_text(2).substr(54), std::string(24, 'p') + "  ");
  EXPECT_EQ(sim.screen.row_text(3).substr(54), "m" + std::string(23, '-') + "  ");
  EXPECT_EQ(p.st.dial.long_distance_plus, std::string(24, 'p') + "PLUS");
}

// Compares columns 70 to 80. A strip count or pacing text replaces the N of its column, and pacing
// is shown behind "p=" starting at column 75, so three characters end at column 79.
TEST_F(Directory, StripCountAndPacingColumns) {
  DialEntry two = sample_entry("Two pairs", "1");
  two.strip_count = 2;
  two.strip_spec = "013/010/007/000///////////";
  DialEntry pace = sample_entry("Paced", "2");
  pace.set_pacing("!");
  DialEntry three = sample_entry("Both", "3");
  three.strip_count = 3;
  three.set_pacing("a#c");
  make_directory({{1, two}, {2, pace}, {3, three}});
  open();
  EXPECT_EQ(sim.screen.row_text(5).substr(69, 11), " 2     N   ");
  EXPECT_EQ(sim.screen.row_text(6).substr(69, 11), " N   p=!   ");
  EXPECT_EQ(sim.screen.row_text(7).substr(69, 11), " 3   p=a#c ");
}

// Sent to the screen as they are, a carriage return or form feed would move the cursor or clear
// the page. Each control character is shown instead as the character 64 places higher,
// highlighted: 13 as M, 8 as H, 12 as L, 10 as J and 0 as @.
TEST_F(Directory, ControlCharactersInADamagedEntryShowHighlightedAndKeepThePage) {
  // The D is a separate string because a hex escape takes in every hex digit that follows, and D
  // is one.
  DialEntry e = sample_entry(std::string("A\rB\bC\x0c") + "D", std::string("5\n5"));
  std::string bytes = e.encode();
  bytes.replace(71, 2, int16(-7));  // an impossible pair count
  sim.dir.write("voxline.dir", directory_header().encode() + special_record("ATDT").encode() +
                                   special_record("").encode() + special_record("").encode() + bytes);
  open();
  EXPECT_EQ(sim.row(5), sim::entry_line(1, "AMBHCLD", "5J5"));
  // The name starts at column 4, so its second character, the replaced carriage return, is at
  // column 5. The number ends at column 43, which puts the middle one of its three characters at
  // 42.
  EXPECT_TRUE(highlighted(5, 5));
  EXPECT_FALSE(highlighted(5, 4));
  EXPECT_TRUE(highlighted(5, 42));
  // Entries past the end of the short file read as zeros.
  EXPECT_EQ(sim.screen.row_text(6).substr(0, 4), " 2-@");
  EXPECT_EQ(sim.row(21).substr(0, 13), "Enter Dir. #:");
  EXPECT_EQ(sim.screen.cursor_row(), 21);
}

// There are four pages of 15 entries, and page p runs from 15p - 14 to 15p: page 3 holds 31 to 45.
// F on page 4 goes to page 1, and B on page 1 goes to page 4.
TEST_F(Directory, PagesGoRoundBothWaysAndThePageIsKept) {
  struct Case {
    std::string keys;
    int page;
  };
  const Case cases[] = {
      {"F\r", 2}, {"f\rf\r", 3}, {"F\rF\rF\r", 4}, {"F\rF\rF\rF\r", 1}, {"b\r", 4}, {"B\rB\r", 3}, {"F\rB\r", 1},
  };
  for (const Case& c : cases) {
    sim::TerminalSim s;
    sim::run_directory(s, c.keys);
    EXPECT_EQ(s.prog.st.dial.directory_page, c.page) << c.keys;
    EXPECT_EQ(s.row(1).substr(0, 27), "===DIALING DIRECTORY  " + std::to_string(c.page) + " ===") << c.keys;
    EXPECT_EQ(s.row(5), blank_line(15 * c.page - 14)) << c.keys;
    EXPECT_EQ(s.row(19), blank_line(15 * c.page)) << c.keys;
    EXPECT_EQ(s.prog.st.dial.page_first, 15 * c.page - 14);
    EXPECT_EQ(s.prog.st.dial.page_last, 15 * c.page);
  }
  // Leaving and opening again shows the page last shown.
  open("F\rX\r");
  EXPECT_EQ(sim.row(1), sim::PROCEED);
  open();
  EXPECT_EQ(sim.row(5), blank_line(16));
}

// Covers values just outside 1 to 60, text that is no number, a prefix with nothing behind it and
// a fraction below 1. No answer is longer than three characters, because a fourth would be refused
// while typing and add a beep of its own.
TEST_F(Directory, AnswersThatAreNoEntryBeepAndAskAgain) {
  for (const std::string answer : {"", "0", "61", "ABC", "-", "+-", "0.4", "999", "+0"}) {
    sim::TerminalSim s;
    // The answer is blanked, prefixes included, and the prompt waits again at column 14.
    sim::run_directory(s, answer + "\r");
    // One beep comes from opening the directory and one from refusing the answer.
    EXPECT_EQ(s.beeps(), 2) << answer;
    EXPECT_EQ(s.row(21).substr(0, 33), "Enter Dir. #:             | or...") << answer;
    EXPECT_EQ(s.screen.cursor_row(), 21) << answer;
    EXPECT_EQ(s.screen.cursor_column(), 14) << answer;
    EXPECT_EQ(s.prog.st.dial.directory_page, 1);
    EXPECT_EQ(s.row(1).substr(0, 27), "===DIALING DIRECTORY  1 ===");
  }
  // Only three characters fit.
  open("1234");
  // No Enter is scripted, so the second beep comes from the refused fourth key and the first three
  // characters stay in the field.
  EXPECT_EQ(sim.screen.row_text(21).substr(13, 4), "123 ");
  EXPECT_EQ(sim.beeps(), 2);
}

// Both prefixes may be given together, and each sets its own flag. What remains must be the bare
// number: "+-9" sets both flags and leaves "9".
TEST_F(Directory, PrefixesAreTakenOffTheEntryNumber) {
  struct Case {
    std::string answer;
    bool plus, minus;
    std::string left;
  };
  const Case cases[] = {
      {"+7", true, false, "7"},
      {"-12", false, true, "12"},
      {"+-9", true, true, "9"},
      {"60", false, false, "60"},
  };
  for (const Case& c : cases) {
    sim::TerminalSim s;
    sim::run_directory(s, c.answer + "\r");
    EXPECT_EQ(s.prog.st.dial.use_plus_prefix, c.plus) << c.answer;
    EXPECT_EQ(s.prog.st.dial.use_minus_prefix, c.minus) << c.answer;
    // What the dial failure messages quote.
    EXPECT_EQ(s.prog.st.terminal.input_line, c.left) << c.answer;
  }
}

// The capture file must be open again for appending after the directory closes. Text written
// before and after has to stand in the file in order, so truncating it on the way back would lose
// "before ".
TEST_F(Directory, XGivesTheCaptureFileBackAndReturnsToTheTerminal) {
  p.st.transfer.receive_active = true;
  p.st.transfer.receive_file_name = "CAPTURE.TXT";
  p.capture = std::make_unique<AppendFile>();
  p.capture->open(sim.files, "CAPTURE.TXT");
  p.capture->write("before ");
  open("x\r");
  ASSERT_NE(p.capture, nullptr);
  EXPECT_TRUE(p.capture->is_open());
  p.capture->write("after");
  EXPECT_EQ(sim.dir.read("CAPTURE.TXT"), "before after");
  EXPECT_EQ(sim.row(1), sim::PROCEED);
  for (int r = 2; r <= 24; ++r) EXPECT_EQ(sim.row(r), "") << r;
  EXPECT_EQ(sim.row(25), sim::HELP_ROW);
  EXPECT_EQ(sim.screen.cursor_row(), 2);
  EXPECT_EQ(sim.screen.cursor_column(), 1);
  EXPECT_TRUE(sim.screen.cursor_visible());
}

// The text arrives 500 ms in and X is pressed at 1000 ms, so it comes while the directory is up.
// It must neither spoil the page nor get lost, and appears below the proceed notice.
TEST_F(Directory, TextThatArrivesWhileTheDirectoryIsUpWaitsForTheTerminal) {
  sim.peer.arrive_at(sim::later(sim, 500), "CONNECT");
  sim.keys.key(keycode::ALT_D);
  sim.keys.type("X\r", sim::later(sim, 1000));
  sim.run_terminal();
  // With no frames recorded, the loop below would pass without checking anything.
  ASSERT_FALSE(sim.waiter.frames.empty());
  for (const std::string& f : sim.waiter.frames) {
    const bool directory_up = f.find("DIALING DIRECTORY") != std::string::npos;
    EXPECT_FALSE(directory_up && f.find("CONNECT") != std::string::npos) << f;
  }
  EXPECT_EQ(sim.row(1), sim::PROCEED);
  EXPECT_EQ(sim.row(2), "CONNECT");
}

// Entry 40 belongs to page 3 while page 1 is shown. The page limits what is listed, not what can
// be dialed. Bytes sent earlier are cleared, so the comparison sees the dial alone.
TEST_F(Directory, AnEntryOffThePageShownDialsToo) {
  make_directory({{40, sample_entry("Far away", "777")}});
  sim.peer.clear_sent();
  open("40\r");
  EXPECT_EQ(sim.peer.sent(), "ATDT777\r");
  EXPECT_EQ(sim.row(25), sim::HELP_ROW);
}

// The simulated line refuses to open at 9999, so the first choice of entry 7 fails before anything
// is sent. The mended speed must reach the file as well as the line, and only the second try
// leaves a dial command among the bytes sent.
TEST_F(Directory, AnEntryMendedAfterARefusedDialDialsFromThePrompt) {
  DialEntry e = sample_entry("Bad speed", "1");
  e.set_baud("9999");
  make_directory({{7, e}});
  sim.peer.refuse_specs([](const OpenSpec& s) { return s.speed == 9999; });
  sim.peer.clear_sent();
  // Refused, then in the revise menu: entry 7 with a new speed, confirmed; dialled again.
  open("7\r7\r\r\rn\r1200\r\r\r\r\r\r\r\ry\r7\r");
  EXPECT_EQ(entry(7).baud, "1200");
  EXPECT_EQ(sim.peer.sent(), "ATDT1\r");
  EXPECT_EQ(sim.peer.opens().back().speed, 1200);
}

// The test opens no capture file itself and sets only the active flag and the name. Leaving
// through manual dialing must still end with an open capture.
TEST_F(Directory, ManualDialingGivesTheCaptureFileBack) {
  p.st.transfer.receive_active = true;
  p.st.transfer.receive_file_name = "CAPTURE.TXT";
  // M, Enter for the present parameters, Enter for no number.
  open("M\r\r\r");
  EXPECT_EQ(sim.row(7).substr(0, 29), "Current Comm Parameters are: ");
  EXPECT_FALSE(sim.shows("DIALING DIRECTORY"));
  EXPECT_EQ(sim.row(25), sim::HELP_ROW);
  ASSERT_NE(p.capture, nullptr);
  EXPECT_TRUE(p.capture->is_open());
}

// The write fails while the directory is being made. The failure must lead out to the recovery
// screen with the capture open again, and leave no partial file that a later Alt-D could take for
// a good one.
TEST_F(Directory, AFullDiskWhileCreatingTheFileGoesToTheRecoveryAndTheCaptureResumes) {
  p.st.transfer.receive_active = true;
  p.st.transfer.receive_file_name = "CAPTURE.TXT";
  p.capture = std::make_unique<AppendFile>();
  p.capture->open(sim.files, "CAPTURE.TXT");
  sim.files.inject_failure(ERR_DISK_FULL);
  open();
  EXPECT_TRUE(sim.shows("===DISK IS FULL==="));
  EXPECT_EQ(file().size(), 0u);  // never half-written
  ASSERT_NE(p.capture, nullptr);
  EXPECT_TRUE(p.capture->is_open());
  // The terminal runs again; the next Alt-D makes the file.
  sim.keys.type("typed");
  // Shows that the terminal loop works after the recovery: typed keys reach the line again.
  sim.run_terminal();
  EXPECT_EQ(sim.peer.sent(), "typed");
  p.st.transfer.receive_active = false;
  open();
  EXPECT_EQ(file().size(), 8192u);
  EXPECT_EQ(sim.row(5), blank_line(1));
}

}  // namespace
}  // namespace vox
