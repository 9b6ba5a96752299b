/*
 * Edits the dialing directory through its revise menu and checks the prompts, the page rows and
 * the bytes of voxline.dir. A key string is a script in which each carriage return ends one
 * answer, so it must follow the order of the questions: name, number, parameters ok, echo,
 * messages, strip, pacing and a closing confirmation. Scripts that stop early show a prompt or a
 * page row before anything is saved, and complete ones show the saved record. The file has 64
 * records of 128 bytes, four special ones and then 60 entries, so entry n is record n + 4.
 */
#include "dial/dialing_directory_edit.h"

#include <gtest/gtest.h>

#include "dial/dial_entry.h"
#include "dial/dialing_directory_fixture.h"
#include "platform/files/temp_tree.h"

namespace vox {
namespace {

using sim::blank_line;
using sim::entry_line;
using sim::sample_entry;

// Room for three groups of two codes, 6 times 4 characters, with two slashes over.
const std::string NO_PAIRS(26, '/');

struct DirectoryEdit : sim::DirectoryFixture {
  // The Strip column of page row r (columns 70 to 72).
  std::string strip_column(int r) const { return sim.screen.row_text(r).substr(69, 3); }
};

TEST_F(DirectoryEdit, TheReviseMenuTakesOnlyEntriesOfThePageShown) {
  open("R\r");
  EXPECT_EQ(sim.row(21), "Revise/add entry #:       | or...     Enter:  M to change modem command");
  EXPECT_EQ(sim.row(22), std::string(42, ' ') + "+ / - to change long distance #s");
  EXPECT_EQ(sim.row(23), std::string(46, ' ') + "C to clear directory entries");
  EXPECT_EQ(sim.row(24), std::string(46, ' ') + "X to exit to dialing prompt");
  EXPECT_EQ(sim.row(25), "");
  EXPECT_EQ(sim.row(19), blank_line(15));  // the page stays
  EXPECT_EQ(sim.screen.cursor_row(), 21);
  EXPECT_EQ(sim.screen.cursor_column(), 20);
  EXPECT_TRUE(sim.screen.cursor_visible());

  sim::TerminalSim s;
  // F turns to page 2, which starts at entry 16. Entry 5 lies on page 1, so it beeps and the same
  // prompt then takes 16.
  sim::run_directory(s, "F\rR\r5\r16\r");
  EXPECT_EQ(s.beeps(), 2);  // opening, and entry 5 not on page 2
  // Columns 1 to 26 of row 21 stay; the rest of the prompt area is cleared.
  EXPECT_EQ(s.screen.row_text(21), "Revise/add entry #:16" + std::string(59, ' '));
  EXPECT_EQ(s.row(22), "Name:");
  EXPECT_EQ(s.screen.cursor_row(), 22);
  EXPECT_EQ(s.screen.cursor_column(), 7);

  // Entry 16 is on screen row 5: its name shows there as soon as it is answered.
  sim::TerminalSim t;
  sim::run_directory(t, "F\rR\r16\rBob\r");
  EXPECT_EQ(t.row(5).substr(0, 29), "16-Bob                       ");
  EXPECT_EQ(t.row(22), "Phone number:");
}

TEST_F(DirectoryEdit, XAtTheReviseMenuGoesBackToTheDialingPrompt) {
  open("R\rx\r");
  EXPECT_EQ(sim.row(21).substr(0, 13), "Enter Dir. #:");
  EXPECT_EQ(sim.row(24), std::string(45, ' ') + "X to exit to terminal");
  EXPECT_EQ(sim.screen.cursor_column(), 14);
  // This is the size of a complete directory, 64 times 128 bytes: visiting the menu and leaving it
  // neither grows nor cuts the file.
  EXPECT_EQ(file().size(), 8192u);
}

TEST_F(DirectoryEdit, AnEntryIsEditedFieldByFieldAndWrittenWhenConfirmed) {
  DialEntry old = blank_dial_entry();
  // No question asks about these bytes, so an edit has to carry them through unchanged.
  old.spare = std::string(24, 'z');
  make_directory({{3, old}});
  // The n after the number rejects the current parameters and so brings up the four questions for
  // speed, parity, data bits and stop bits. Enter there would skip all four.
  open(
      "R\r3\r"
      "Alice\r"
      "555-1234\r"
      "n\r"
      "1200\r"
      "n\r"
      "8\r"
      "1\r"
      "y\r"
      "\r"  // messages kept
      "\r"  // strip pairs kept
      "!\r"
      "y\r");
  const DialEntry e = entry(3);
  EXPECT_EQ(e.name, "Alice" + std::string(19, ' '));
  EXPECT_EQ(e.significant_number(), "555-1234");
  EXPECT_EQ(e.baud, "1200");
  EXPECT_EQ(e.parity, 'N');
  EXPECT_EQ(e.data_bits, '8');
  EXPECT_EQ(e.stop_bits, '1');
  EXPECT_EQ(e.echo, 'Y');
  EXPECT_EQ(e.messages, 'N');
  EXPECT_EQ(e.strip_count, 0);
  EXPECT_EQ(e.strip_spec, NO_PAIRS);
  EXPECT_EQ(e.pacing(), "!");
  EXPECT_EQ(e.pacing_chars, "!  ");
  EXPECT_EQ(e.spare, std::string(24, 'z'));
  EXPECT_EQ(entry(2).encode(), sim::blank_record_bytes());
  // The page is drawn again, the dialing prompt waits.
  EXPECT_EQ(sim.row(7), entry_line(3, "Alice", "555-1234", "1200-N-8-1    Y    N    N   p=!"));
  EXPECT_EQ(sim.row(21).substr(0, 13), "Enter Dir. #:");
  EXPECT_EQ(sim.screen.cursor_column(), 14);
}

// Today's lines run faster than the record's four-character speed field can say: the
// speed is kept whole beside it, the page shows it shortened, and the file reads it back.
TEST_F(DirectoryEdit, ASpeedWiderThanItsFieldIsKeptWhole) {
  struct Case {
    std::string typed;
    std::string shown;
  } cases[] = {{"115200", "115K"}, {"38400", "38K4"}, {"57600", "57K6"}, {"921600", "921K"},
               {"1000000", "  1M"}, {"3500000", "3M5"}, {"9600", "9600"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    sim::TerminalSim t;
    sim::make_directory(t, {});
    // The four bare Enters keep echo, messages, strip and pacing; y then saves.
    sim::run_directory(t, "R\r3\rBoard\r555\rn\r" + c.typed + "\rn\r8\r1\r\r\r\r\ry\r");
    // Entry 3 is record 7. Its shortened speed cannot be turned back into the full one, as 921K
    // has lost the last 600, so getting 921600 from the disk shows that the whole value was
    // stored.
    const DialEntry e =
        DialEntry::decode(sim::record_at(t.dir.read("voxline.dir"), 7));
    EXPECT_EQ(e.speed(), c.typed);
    // The text is right-aligned in four characters, so 3M5 gets one blank in front. The min keeps
    // the unsigned subtraction from wrapping should a longer text be added to the table.
    EXPECT_EQ(e.baud, std::string(4 - std::min<std::size_t>(4, c.shown.size()), ' ') + c.shown);
    EXPECT_EQ(DialEntry::decode(e.encode()).speed(), c.typed);
    EXPECT_EQ(t.row(7).substr(46, 10), std::string(4 - c.shown.size(), ' ') + c.shown + "-N-8-1");
  }
  // A short speed typed over a long one leaves nothing of the long one behind.
  DialEntry e = blank_dial_entry();
  e.set_baud("115200");
  e.set_baud("2400");
  EXPECT_EQ(e.speed(), "2400");
  // Comparing the encoded bytes also catches remains of 115200 that speed() might not reveal.
  EXPECT_EQ(e.encode(), [] {
    DialEntry b = blank_dial_entry();
    b.set_baud("2400");
    return b.encode();
  }());
}

TEST_F(DirectoryEdit, TheLineFollowsTheAnswersBeforeAnythingIsWritten) {
  make_directory({});
  const std::string before = file();
  // The script stops at the echo question. The 20 nines are cut to the 14 characters of the number
  // field, and the bare Enter after e keeps the 7 data bits.
  open("R\r2\rA very long name for it\r" + std::string(20, '9') + "\rn\r2400\re\r\r2\r");
  EXPECT_EQ(sim.row(22), "Echo on (y/n)?");
  EXPECT_EQ(sim.row(6), entry_line(2, "A very long name for it", std::string(14, '9'), "2400-E-7-2    N    N    N     N"));
  EXPECT_EQ(file(), before);
}

TEST_F(DirectoryEdit, EmptyAnswersKeepEveryField) {
  DialEntry e = sample_entry("Keep me", "(212) 555-0100");
  e.set_baud("2400");
  e.echo = 'Y';
  e.strip_count = 1;
  e.strip_spec = "013/010///////////////////";
  e.set_pacing("ab");
  make_directory({{1, e}});
  const std::string before = file();
  // Name, number, "parameters ok", echo, messages, strip, pacing, confirmation.
  open("R\r1\r\r\r\r\r\r\r\r\r");
  EXPECT_EQ(file(), before);
  EXPECT_EQ(sim.row(5), entry_line(1, "Keep me", "(212) 555-0100", "2400-E-7-1    Y    N    1   p=ab"));
}

TEST_F(DirectoryEdit, ANoAtTheClosingQuestionAsksAgainWithTheAnswersGiven) {
  // N at the closing question starts over from the name, with the answers just given as the values
  // to keep. The eight Enters then pass name, number, parameters ok, echo, messages, strip, pacing
  // and the closing question, where Enter counts as yes.
  open("R\r4\rCarol\r123\rn\r9600\ro\r7\r2\ry\ry\rn\rn\rN\r" + std::string(8, '\r'));
  const DialEntry e = entry(4);
  EXPECT_EQ(e.name, "Carol" + std::string(19, ' '));
  EXPECT_EQ(e.significant_number(), "123");
  EXPECT_EQ(e.baud, "9600");
  EXPECT_EQ(e.parity, 'O');
  EXPECT_EQ(e.stop_bits, '2');
  EXPECT_EQ(e.echo, 'Y');
  EXPECT_EQ(e.messages, 'Y');
  // No pacing is stored as the letter N with length 0, so the length tells it apart from a real
  // pacing character.
  EXPECT_EQ(e.pacing_length, 0);
  EXPECT_EQ(e.pacing_chars, "N  ");
  EXPECT_EQ(sim.row(8), entry_line(4, "Carol", "123", "9600-O-7-2    Y    Y    N     N"));
  EXPECT_EQ(sim.row(21).substr(0, 13), "Enter Dir. #:");
}

TEST_F(DirectoryEdit, PacingAnswers) {
  struct Case {
    std::string answer;
    std::string chars;
    int length;
    std::string shown;  // columns 75 to 79 right after the answer
  };
  const Case cases[] = {
      {"n", "N  ", 0, "  N  "},
      {"N", "N  ", 0, "  N  "},
      {"0", "N  ", 0, "  N  "},
      {"!", "!  ", 1, "p=!  "},
      {"xyz", "xyz", 3, "p=xyz"},
  };
  for (const Case& c : cases) {
    sim::TerminalSim s;
    DialEntry start = blank_dial_entry();
    // With three old characters in place, a shorter answer that left some of them behind would
    // show.
    start.set_pacing("abc");
    sim::make_directory(s, {{1, start}});
    // Six Enters lead to the pacing question. This run ends with the closing question unanswered,
    // so nothing is saved; the second run gives the same answers and adds y.
    sim::run_directory(s, "R\r1\r\r\r\r\r\r\r" + c.answer + "\r");
    EXPECT_EQ(s.screen.row_text(5).substr(74, 5), c.shown) << c.answer;
    sim::run_directory(s, "R\r1\r\r\r\r\r\r\r" + c.answer + "\ry\r");
    const DialEntry e = DialEntry::decode(sim::record_at(s.dir.read("voxline.dir"), 5));
    EXPECT_EQ(e.pacing_chars, c.chars) << c.answer;
    EXPECT_EQ(e.pacing_length, c.length) << c.answer;
  }
}

TEST_F(DirectoryEdit, StripAnswers) {
  struct Case {
    const char* what;
    std::string keys;  // from the strip question on, up to the pacing question
    int count;
    std::string spec;
    std::string shown;  // the Strip column at the pacing question
    int beeps;          // besides the one of opening
  };
  const std::string two = "013/010/007/000///////////";
  // A group is two codes of three digits and a slash, 8 characters, so 24 characters count as 3
  // groups. The string is checked only after it is called ok: 13/10/ then beeps and returns to the
  // change question, hence the extra y, while 999/ answered with n is dropped without a beep.
  const Case cases[] = {
      {"kept", "\r", 2, two, " 2 ", 0},
      {"no", "n\r", 0, NO_PAIRS, " N ", 0},
      {"zero", "0\r", 0, NO_PAIRS, " N ", 0},
      {"other answers ask again", "x\rq\rn\r", 0, NO_PAIRS, " N ", 2},
      {"not changed", "y\rn\r", 2, two, " 2 ", 0},
      {"one group", "y\ry\r013/010/\ry\r", 1, "013/010///////////////////", " 1 ", 0},
      {"three groups", "y\ry\r065/066/067/068/069/070/\r\r", 3, "065/066/067/068/069/070///", " 3 ", 0},
      {"two-digit codes refused", "y\ry\r13/10/\ry\ry\r010/000/\ry\r", 1, "010/000///////////////////", " 1 ", 1},
      {"empty: no pairs, column unchanged", "y\ry\r\ry\r", 0, NO_PAIRS, " 2 ", 0},
      {"string not ok asks again", "y\ry\r999/\rn\r007/000/\ry\r", 1, "007/000///////////////////", " 1 ", 0},
  };
  for (const Case& c : cases) {
    sim::TerminalSim s;
    DialEntry start = blank_dial_entry();
    start.strip_count = 2;
    start.strip_spec = two;
    sim::make_directory(s, {{1, start}});
    // Five Enters pass name, number, parameters, echo and messages, and the case's keys start at
    // the strip question.
    sim::run_directory(s, "R\r1\r\r\r\r\r\r" + c.keys);
    EXPECT_EQ(s.row(22), "Pacing? p=") << c.what;
    EXPECT_EQ(s.screen.row_text(5).substr(69, 3), c.shown) << c.what;
    EXPECT_EQ(s.beeps(), 1 + c.beeps) << c.what;
    sim::run_directory(s, "R\r1\r\r\r\r\r\r" + c.keys + "\ry\r");
    const DialEntry e = DialEntry::decode(sim::record_at(s.dir.read("voxline.dir"), 5));
    EXPECT_EQ(e.strip_count, c.count) << c.what;
    EXPECT_EQ(e.strip_spec, c.spec) << c.what;
  }
}

TEST_F(DirectoryEdit, TheStripDialogueScreens) {
  DialEntry start = blank_dial_entry();
  start.strip_spec = "013/010///////////////////";
  start.strip_count = 1;
  make_directory({{1, start}});
  open("R\r1\r\r\r\r\r\ry\r");
  EXPECT_EQ(sim.row(22), "old strip/cnvt string: 013/010///////////////////");
  EXPECT_EQ(sim.row(23), "change this (y/n)?");
  EXPECT_EQ(sim.screen.row_text(21), "Revise/add entry #:1" + std::string(60, ' '));

  open("R\r1\r\r\r\r\r\ry\ry\r20/\r");
  EXPECT_EQ(sim.row(24), "(please refer to instructions in the documentation)");
  EXPECT_EQ(sim.row(23), "new strip/cnvt string: 20/");
  EXPECT_EQ(sim.row(21).substr(39), "new string ok (y/n)?");
  EXPECT_EQ(sim.screen.cursor_row(), 21);
  // The question fills columns 40 to 59 and the answer starts after one blank, at column 61.
  EXPECT_EQ(sim.screen.cursor_column(), 61);

  // A refused string shows the old one again.
  open("R\r1\r\r\r\r\r\ry\ry\r20/\ry\r");
  EXPECT_EQ(sim.row(22), "old strip/cnvt string: 013/010///////////////////");
}

TEST_F(DirectoryEdit, TheModemCommandCanBeEmptiedAndAClearRestoresIt) {
  make_directory({{1, sample_entry("Alice", "555-1234")}});
  open("R\rM\r");
  EXPECT_EQ(sim.row(21), "Modem dialing command:");
  EXPECT_EQ(sim.screen.cursor_column(), 24);
  EXPECT_EQ(sim.row(22), "");

  // Enter stores an empty command here, unlike in an entry's fields, where it keeps the old value.
  open("R\rM\r\r");
  EXPECT_EQ(record(2).number_length, 0);
  EXPECT_EQ(p.st.dial.dial_command, "");
  EXPECT_EQ(sim.row(1), "===DIALING DIRECTORY  1 ===   Modem dialing command =");

  // An empty clear range still writes records 1 to 4, with the dialing command restored.
  open("R\rC\r\r\ry\r");
  EXPECT_EQ(record(2).significant_number(), "ATDT");
  EXPECT_EQ(p.st.dial.dial_command, "ATDT");
  EXPECT_EQ(sim.row(1), "===DIALING DIRECTORY  1 ===   Modem dialing command = ATDT");
  EXPECT_EQ(entry(1).name, "Alice" + std::string(19, ' '));
  EXPECT_EQ(sim.row(5), entry_line(1, "Alice", "555-1234"));
}

TEST_F(DirectoryEdit, LongDistanceStrings) {
  // Saving a string returns to the dialing prompt, so the second change needs its own R.
  open("R\r+\r1-800-555-\rR\r-\r9,,\r");
  // Record 2 holds the dialing command, record 3 the + string and record 4 the - string; changing
  // one must leave the others alone.
  EXPECT_EQ(record(3).significant_number(), "1-800-555-");
  EXPECT_EQ(record(4).significant_number(), "9,,");
  EXPECT_EQ(record(2).significant_number(), "ATDT");
  EXPECT_EQ(p.st.dial.long_distance_plus, "1-800-555-");
  EXPECT_EQ(p.st.dial.long_distance_minus, "9,,");
  EXPECT_EQ(sim.row(2), std::string(27, ' ') + "Long distance service +# = 1-800-555-");
  EXPECT_EQ(sim.row(3), std::string(49, ' ') + "-# = 9,,");

  open("R\r-\r");
  EXPECT_EQ(sim.row(21), "Long distance -#:");
  EXPECT_EQ(sim.screen.cursor_column(), 19);
}

TEST_F(DirectoryEdit, ClearingRanges) {
  struct Case {
    std::string from, through, sure;
    int first_cleared, last_cleared;  // none when first > last
  };
  // An upper bound past the last entry is cut to 60, but a lower bound below 1 is not raised: 0
  // through 60 and -3 through 4 clear nothing. An upper bound below the lower one clears nothing
  // either, and neither does Enter at the last question.
  const Case cases[] = {
      {"3", "99", "y", 3, 60},
      {"10", "12", "Y", 10, 12},
      {"5", "5", "y", 5, 5},
      {"", "", "y", 61, 60},
      {"0", "60", "y", 61, 60},
      {"12", "10", "y", 61, 60},
      {"1", "60", "n", 61, 60},
      {"1", "60", "", 61, 60},
      {"-3", "4", "y", 61, 60},
  };
  for (const Case& c : cases) {
    sim::TerminalSim s;
    std::string f = directory_header().encode() + special_record("ATDT").encode() + special_record("").encode() +
                    special_record("").encode();
    // Each entry gets its own contents, so a record written to the wrong place cannot pass for its
    // neighbour.
    for (int n = 1; n <= 60; ++n) f += sample_entry("Entry " + std::to_string(n), std::to_string(n)).encode();
    s.dir.write("voxline.dir", f);
    const std::string what = c.from + ".." + c.through + " " + c.sure;
    sim::run_directory(s, "R\rC\r" + c.from + "\r" + c.through + "\r" + c.sure + "\r");
    const std::string after = s.dir.read("voxline.dir");
    ASSERT_EQ(after.size(), 8192u) << what;
    for (int n = 1; n <= 60; ++n) {
      const bool cleared = n >= c.first_cleared && n <= c.last_cleared;
      const std::string expected = cleared ? sim::blank_record_bytes() : sim::record_at(f, n + 4);
      EXPECT_EQ(sim::record_at(after, n + 4), expected) << what << " entry " << n;
    }
    // The page is drawn again with its own range.
    EXPECT_EQ(s.prog.st.dial.page_first, 1) << what;
    EXPECT_EQ(s.prog.st.dial.page_last, 15) << what;
    EXPECT_EQ(s.row(21).substr(0, 13), "Enter Dir. #:") << what;
  }
}

TEST_F(DirectoryEdit, TheClearPromptsFollowEachOther) {
  open("R\rC\r3\r99\r");
  // The 99 stays on screen as typed, although clearing stops at entry 60.
  EXPECT_EQ(sim.row(21), "Clear directory from entry #:3 ... through entry #:99");
  EXPECT_EQ(sim.row(22), "-- Are you sure (y/n)?");
  EXPECT_EQ(sim.screen.cursor_column(), 24);
}

TEST_F(DirectoryEdit, AFullDiskAtTheConfirmationChangesNothingAndReturnsToTheTerminal) {
  make_directory({{1, sample_entry("Alice", "555-1234")}});
  const std::string before = file();
  sim.files.inject_failure(ERR_DISK_FULL);
  sim.keys.key(keycode::ALT_D);
  // Six Enters after the new name keep everything from the number to the pacing, so the y is the
  // answer that asks for the write.
  sim.keys.type("R\r1\rBob\r\r\r\r\r\r\ry\r");
  sim.run_terminal();
  EXPECT_TRUE(sim.shows("===DISK IS FULL==="));
  EXPECT_EQ(file(), before);
  // The terminal has the keyboard again.
  sim.keys.type("hi");
  sim.run_terminal();
  EXPECT_EQ(sim.peer.sent(), "hi");
}

// A disk that fills while an entry is saved: here the file ends half-way through the last
// entry's record, and a file may grow by nothing. The record is never left half new.
TEST_F(DirectoryEdit, AFullDiskNeverLeavesAHalfWrittenRecord) {
  make_directory({{60, sample_entry("Alice", "555-1234")}});
  // The last record starts at byte 8064, so taking off 64 of its 128 bytes leaves 8128. Writing
  // that record in place would stop there, with a new first half and no second.
  const std::string before = file().substr(0, 8192 - 64);
  sim.dir.write("voxline.dir", before);
  {
    // The limit lasts as long as this block, so the second save below has room again.
    test::FileSizeLimit limit(before.size());
    sim.keys.key(keycode::ALT_D);
    sim.keys.type("B\rR\r60\rBob\r\r\r\r\r\r\ry\r");  // page 4, entry 60
    sim.run_terminal();
  }
  EXPECT_TRUE(sim.shows("===DISK IS FULL==="));
  EXPECT_EQ(file(), before);
  EXPECT_EQ(sim.dir.names(), (std::vector<std::string>{"voxline.dir"}));  // nothing left beside it

  // With room again the same answers save the entry, and every other record stays as it was.
  sim.keys.key(keycode::ALT_D);
  // No B is typed this time: the directory opens on page 4 again, as entry 60 would be refused on
  // another page.
  sim.keys.type("R\r60\rBob\r\r\r\r\r\r\ry\rX\r");
  sim.run_terminal();
  ASSERT_EQ(file().size(), 8192u);
  EXPECT_EQ(file().substr(0, 8192 - 128), before.substr(0, 8192 - 128));
  EXPECT_EQ(entry(60).name, "Bob" + std::string(21, ' '));
  // The number was kept with a bare Enter, so it came from the half of the record that was still
  // on the disk.
  EXPECT_EQ(entry(60).significant_number(), "555-1234");
}

}  // namespace
}  // namespace vox
