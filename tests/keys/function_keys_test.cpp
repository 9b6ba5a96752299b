/*
 * Exercises the forty programmable function keys: loading their file, sending a key's text to the
 * line, and the directory box in which the texts are shown, paged and revised. The tests queue
 * keystrokes and line input in a simulator first, then run it, then compare the texts in memory,
 * the bytes of voxline.key and the screen. The helpers build the expected bytes by hand, so the
 * layout is checked against something other than the code under test. Indexes differ by place:
 * slot n is function_keys[n - 1], record n + 1 of the file, and starts at byte n * 128, because
 * the header takes the first 128 bytes.
 */
#include "keys/function_keys.h"

#include <gtest/gtest.h>

#include "sim/terminal_fixture.h"

#include "core/constants.h"
#include "core/settings.h"
#include "sim/screen_frames.h"
#include "sim/shown_texts.h"

namespace vox {
namespace {

using sim::frame_row;
using sim::later;
using sim::Sim;
using sim::TerminalSim;

// A key record built by hand: the text field as given (blank-padded to 126) and a raw
// 16-bit little-endian length.
std::string record(const std::string& text, int length) {
  // Cut first, then pad, so the field is exactly 126 bytes for short and long texts alike. The
  // length is not derived from the text, which lets a test build records whose two parts disagree.
  std::string r = text.substr(0, 126);
  r.resize(126, ' ');
  // The mask keeps the low 16 bits, so a negative length can be written too: -1 becomes 0xFFFF,
  // stored as FF FF, while 200 is stored as C8 00.
  const auto n = static_cast<unsigned>(length) & 0xFFFF;
  r.push_back(static_cast<char>(n & 0xFF));
  r.push_back(static_cast<char>(n >> 8));
  return r;
}

// The marker is 10 characters, and 118 blanks bring the header to 128 bytes, the same size as a
// key record.
std::string header() { return "INITIALIII" + std::string(118, ' '); }

// A newly initialised file: the header and 40 empty keys, 41 * 128 = 5248 bytes. An empty key is
// 126 blanks with length 0, not zero bytes.
std::string fresh_file() {
  std::string f = header();
  for (int i = 0; i < 40; ++i) f += record("", 0);
  return f;
}

// Record n (from 1) of a file's bytes.
std::string record_at(const std::string& file, int n) { return file.substr((n - 1) * 128, 128); }

// The colours are chosen to differ from each other, so a test can tell normal text (7 on 1),
// highlighted text (14) and reverse video (1 on 7) apart. The base SetUp runs first, before the
// changes made here.
struct FunctionKeys : sim::TerminalFixture {
  void SetUp() override {
    sim::TerminalFixture::SetUp();
    p.st.applied.fg_color = 7;
    p.st.applied.bg_color = 1;
    p.st.applied.hi_color = 14;
    sim.screen.locate(3, 5);
  }
  void open_dialing_directory() { sim.keys.key(keycode::ALT_K); }  // Alt-K
  // The box fills screen columns 39 to 78. The string index counts from 0 and cell() columns from
  // 1, so index i of the returned text is column 39 + i.
  std::string box_row(int r) const { return sim.screen.row_text(r).substr(38, 40); }
};


TEST_F(FunctionKeys, RecordLayout) {
  EXPECT_EQ(key_record("AT\rDT"), record("AT\rDT", 5));
  EXPECT_EQ(key_record(""), record("", 0));
  EXPECT_EQ(key_record(std::string(130, 'x')), record(std::string(126, 'x'), 126));
}

// Loading rewrites the file just when it is absent or its marker is wrong. A bad length or missing
// records are tolerated: 200 is capped at the 126-byte field, -1 reads as empty, and 3 with
// "hello" gives "hel".
TEST_F(FunctionKeys, LoadingDamagedAndGoodFiles) {
  struct Case {
    const char* name;
    bool present;
    std::string file;
    std::string slot1, slot2;
    bool reinitialised;
  } cases[] = {
      {"missing: created fresh", false, "", "", "", true},
      {"wrong marker: re-initialised silently", true,
       "INITIALXII" + std::string(118, ' ') + record("abc", 3), "", "", true},
      {"round trip of texts", true, header() + record("AT\rDT", 5) + record("hello", 3), "AT\rDT", "hel",
       false},
      {"length above 126 gives the whole field", true, header() + record(std::string(126, 'q'), 200),
       std::string(126, 'q'), "", false},
      {"negative length is an empty key", true, header() + record("junk", -1) + record("ok", 2), "", "ok",
       false},
      {"short file: missing records are empty", true, header() + record("one", 3), "one", "", false},
  };
  for (const Case& c : cases) {
    Sim s;
    if (c.present) s.dir.write("voxline.key", c.file);
    load_function_keys(s.prog);
    EXPECT_EQ(s.prog.function_keys[0], c.slot1) << c.name;
    EXPECT_EQ(s.prog.function_keys[1], c.slot2) << c.name;
    for (int i = 2; i < 40; ++i) EXPECT_EQ(s.prog.function_keys[i], "") << c.name << " slot " << i + 1;
    // A file that was accepted must stay byte for byte as it was, so a short one is not padded out
    // to 41 records by loading.
    EXPECT_EQ(s.dir.read("voxline.key"), c.reinitialised ? fresh_file() : c.file) << c.name;
    EXPECT_EQ(s.beeps(), 0) << c.name;
  }
}

TEST_F(FunctionKeys, StartUpLoadsTheFileAndTheKeySendsItsText) {
  Sim s;
  std::string file = fresh_file();
  file.replace(128, 128, record("ATDT555\r", 8));           // F1
  // The slots run in tens: plain, Alt, Shift, Ctrl. Ctrl-F5 is therefore 30 + 5 = 35.
  file.replace(35 * 128, 128, record("ctrl-f5", 7));        // slot 35: Ctrl-F5
  s.dir.write("voxline.key", file);
  s.keys.key(keycode::F1);
  s.keys.key(keycode::ctrl_f_key(5));
  EXPECT_EQ(s.run(), std::nullopt);
  EXPECT_EQ(s.peer.sent(), "\r" "ATDT555\r" "ctrl-f5");  // after the modem init's CR
}

TEST_F(FunctionKeys, DirectoryShowsTheBoxAndTheTexts) {
  p.function_keys[0] = "AT\rX\x01Y";
  p.function_keys[1] = std::string(40, 'b');
  p.function_keys[9] = std::string(126, 'z');
  sim.peer.arrive("later");  // stays in the buffer while the box is up
  open_dialing_directory();
  sim.run_terminal();
  EXPECT_EQ(box_row(1), "\xD5" + std::string(38, '\xCD') + "\xB8");
  EXPECT_EQ(box_row(2), "\xB3     ===FUNCTION KEY DIRECTORY===     \xB3");
  EXPECT_EQ(box_row(3), "\xB3" + std::string(15, ' ') + "Func F1-10" + std::string(13, ' ') + "\xB3");
  EXPECT_EQ(sim.screen.cell(3, 55).fg, 14);  // the label highlighted
  EXPECT_EQ(sim.screen.cell(3, 60).fg, 7);
  // The literal is split because F is a hexadecimal digit: joined up, \xB3F would be read as a
  // single escape. The same goes for the other strings split after an escape and before a digit or
  // a letter from A to F.
  EXPECT_EQ(box_row(4), "\xB3" "F-   Input String" + std::string(21, ' ') + "\xB3");
  EXPECT_EQ(sim.screen.cell(4, 40).fg, 1);  // reverse video
  EXPECT_EQ(sim.screen.cell(4, 40).bg, 7);
  EXPECT_EQ(box_row(5), "\xB3 1 = AT}XAY" + std::string(27, ' ') + "\xB3");
  EXPECT_EQ(sim.screen.cell(5, 49).fg, 14);  // Ctrl-A shown as a highlighted A
  EXPECT_EQ(sim.screen.cell(5, 48).fg, 7);
  // Inside the borders there are 38 columns and the number label takes 5, which leaves 33 for the
  // text; longer ones are cut off in the display.
  EXPECT_EQ(box_row(6), "\xB3 2 = " + std::string(33, 'b') + "\xB3");
  EXPECT_EQ(box_row(7), "\xB3 3 = " + std::string(33, ' ') + "\xB3");
  EXPECT_EQ(box_row(14), "\xB3" "10 = " + std::string(33, 'z') + "\xB3");
  EXPECT_EQ(box_row(15), "\xC6" + std::string(38, '\xCD') + "\xB5");
  EXPECT_EQ(box_row(19), "\xD4" + std::string(38, '\xCD') + "\xBE");
  EXPECT_EQ(box_row(16), "\xB3" "Press:  R to revise Func-F assignments\xB3");
  EXPECT_EQ(box_row(17), "\xB3    F / B to page through directory   \xB3");
  EXPECT_EQ(box_row(18), "\xB3        X to exit to terminal         \xB3");
  // Column 46 is just after "Press:", whose six characters stand in columns 40 to 45.
  EXPECT_EQ(sim.screen.cursor_row(), 16);
  EXPECT_EQ(sim.screen.cursor_column(), 46);
  EXPECT_EQ(sim.screen.row_text(3).substr(0, 38), std::string(38, ' '));  // the left half is kept
  EXPECT_FALSE(sim.shows("later"));
}

TEST_F(FunctionKeys, CrShowsAsTheCurrentSubstitute) {
  p.function_keys[0] = "AT\rX";
  open_dialing_directory();
  sim.keys.type("X");
  sim.run_terminal();
  EXPECT_TRUE(sim.showed("\xB3 1 = AT}X "));
  // The key's text holds a real CR, so another substitute character changes how the text is
  // displayed and not what is stored.
  p.settings.value(setting::CR_SUBSTITUTE) = "#";
  apply_settings(p);
  open_dialing_directory();
  sim.run_terminal();
  EXPECT_EQ(box_row(5).substr(0, 10), "\xB3 1 = AT#X");
  EXPECT_EQ(p.function_keys[0], "AT\rX");
}

// Pages run from 1 to 4 and wrap both ways: four times F comes back to 1, and B from 1 goes to 4.
// Small letters work as well.
TEST_F(FunctionKeys, PagingWrapsAndTheDirectoryReopensOnThePageLastShown) {
  struct Case {
    std::string keys;
    int page;
    const char* label;
  } cases[] = {
      {"", 1, "Func"}, {"F", 2, " Alt"}, {"FF", 3, "Shft"}, {"FFF", 4, "Ctrl"},
      {"FFFF", 1, "Func"}, {"B", 4, "Ctrl"}, {"bb", 3, "Shft"},
  };
  for (const Case& c : cases) {
    TerminalSim s;
    // The first slot of the page: page 3 gives index 20, which is slot 21. Finding "first" in row
    // 5 proves that the texts changed along with the label.
    s.prog.function_keys[10 * (c.page - 1)] = "first";
    s.keys.key(keycode::ALT_J);  // Alt-J
    s.keys.type(c.keys);
    s.run_terminal();
    EXPECT_EQ(s.prog.st.keys.key_page, c.page) << c.keys;
    EXPECT_EQ(s.screen.row_text(3).substr(54, 4), c.label) << c.keys;
    EXPECT_EQ(s.row(16).substr(39, 38), std::string("Press:  R to revise ") + c.label + "-F assignments") << c.keys;
    EXPECT_EQ(s.screen.row_text(5).substr(38, 11), "\xB3 1 = first") << c.keys;
  }
  // Leaving and coming back shows the same page.
  open_dialing_directory();
  sim.keys.type("FFX");
  // No paging key follows this second opening, so page 3 can come only from the remembered
  // key_page.
  open_dialing_directory();
  sim.run_terminal();
  EXPECT_EQ(p.st.keys.key_page, 3);
  EXPECT_EQ(sim.screen.row_text(3).substr(54, 4), "Shft");
}

TEST_F(FunctionKeys, UnknownKeysBeepAndWaitAgain) {
  open_dialing_directory();
  sim.keys.type("Q");
  sim.keys.key(keycode::UP);  // up arrow
  // R is accepted and moves on to the second prompt, so Q and the up arrow are refused by the
  // first prompt, Z and Home by the second.
  sim.keys.type("R");
  sim.keys.type("Z");
  sim.keys.key(keycode::HOME);  // Home: not a function key
  sim.run_terminal();
  EXPECT_EQ(sim.beeps(), 5);  // the command's own beep and four refused keys
  EXPECT_EQ(box_row(16), "\xB3" "Press Func. key to revise:            \xB3");
  EXPECT_EQ(box_row(17), "\xB3" + std::string(38, ' ') + "\xB3");
  EXPECT_EQ(box_row(18), "\xB3   or X to exit to terminal           \xB3");
  EXPECT_EQ(sim.screen.cursor_column(), 66);
}

// An unshifted function key (codes 59 to 68) takes its slot from the page shown: 60 is F2, on page
// 3 slot 20 + 2 = 22. A shifted one names its slot by itself, whatever the page: 105 is Alt-F2,
// slot 12, even with page 4 up.
TEST_F(FunctionKeys, RevisingByThePressedKey) {
  struct Case {
    std::string pages;
    int code;
    int slot;
    const char* name;
  } cases[] = {
      {"FF", 60, 22, "Shft-F 2"},     // F2 on page 3
      {"", 68, 10, "Func-F 10"},      // F10 on page 1
      {"F", 59, 11, " Alt-F 1"},      // F1 on page 2
      {"FFF", 105, 12, " Alt-F 2"},   // Alt-F2 on any page
      {"", 84, 21, "Shft-F 1"},
      {"F", 103, 40, "Ctrl-F 10"},
  };
  for (const Case& c : cases) {
    TerminalSim s;
    s.keys.key(keycode::ALT_K);
    s.keys.type(c.pages + "R");
    s.keys.key(c.code);
    // The substitute } is stored as a CR, the real CR ends the entry, and X then leaves the
    // directory.
    s.keys.type("ATDT}5\rX", later(s));  // typed later, so the editing screen is seen waiting
    s.run_terminal();
    EXPECT_TRUE(s.showed(std::string("New input string for ") + c.name + ":")) << c.name;
    EXPECT_EQ(s.prog.function_keys[c.slot - 1], "ATDT\r5") << c.name;
    std::string file = s.dir.read("voxline.key");
    // An assertion that stops the test, since record_at would throw if its offset lay past the end
    // of a shorter file.
    ASSERT_EQ(file.size(), 41u * 128) << c.name;
    EXPECT_EQ(record_at(file, c.slot + 1), record("ATDT\r5", 6)) << c.name;
    for (int slot = 1; slot <= 40; ++slot) {
      if (slot == c.slot) continue;
      EXPECT_EQ(s.prog.function_keys[slot - 1], "") << c.name << " slot " << slot;
    }
  }
}

TEST_F(FunctionKeys, EditingScreen) {
  open_dialing_directory();
  sim.keys.type("R");
  sim.keys.key(keycode::F1);
  // Typed ahead of the long text, so that a frame with just these three characters in the field
  // can be examined below.
  sim.keys.type("ab\x01");
  // A text longer than the field is refused past 126 characters.
  sim.keys.type(std::string(130, 'y') + "\r", later(sim));
  sim.run_terminal();
  const std::string prompt = "New input string for Func-F 1:";
  EXPECT_EQ(frame_row(sim, prompt, 15), std::string(80, '\xCD'));
  EXPECT_EQ(frame_row(sim, prompt, 16), prompt + std::string(80 - prompt.size(), ' '));
  EXPECT_EQ(frame_row(sim, prompt, 17), "\x10" "abA" + std::string(76, ' '));
  EXPECT_EQ(frame_row(sim, prompt, 18), std::string(80, ' '));
  EXPECT_EQ(frame_row(sim, prompt, 20), std::string(80, '\xC4'));
  EXPECT_EQ(frame_row(sim, prompt, 21).substr(0, 41), "Use } as substitute for carriage returns ");
  EXPECT_EQ(frame_row(sim, prompt, 22).substr(0, 33), "       \x11\xC4\xD9 to leave key unchanged");
  EXPECT_EQ(frame_row(sim, prompt, 23).substr(0, 24), "<space>\x11\xC4\xD9 to clear key ");
  EXPECT_EQ(frame_row(sim, prompt, 24), std::string(80, ' '));
  // One beep for the command itself and one for each refused character: 3 are already in the
  // field, so 123 of the 130 fit and 7 do not.
  EXPECT_EQ(sim.beeps(), 1 + 7);
  EXPECT_EQ(p.function_keys[0], "ab\x01" + std::string(123, 'y'));
  EXPECT_EQ(record_at(sim.dir.read("voxline.key"), 2), record("ab\x01" + std::string(123, 'y'), 126));
  // Back in the directory the editing rows are gone and the box is whole again.
  EXPECT_EQ(sim.row(15).substr(0, 38), std::string(38, ' '));
  EXPECT_EQ(sim.row(20), "");
  EXPECT_EQ(sim.row(24), "");
  // Editing draws over rows 15 to 24, which include the lower part of the box, so the box has to
  // be drawn again there.
  EXPECT_EQ(box_row(15), "\xC6" + std::string(38, '\xCD') + "\xB5");
  EXPECT_EQ(box_row(5).substr(0, 9), "\xB3 1 = abA");
  EXPECT_EQ(sim.screen.cursor_row(), 16);
}

// A lone blank is the command to clear, so a text of exactly one blank cannot be entered, while
// two blanks are ordinary text.
TEST_F(FunctionKeys, EnterKeepsOneBlankClearsTwoBlanksAreStored) {
  struct Case {
    std::string typed;
    std::string text;
  } cases[] = {{"", "hello"}, {" ", ""}, {"  ", "  "}, {"new", "new"}};
  for (const Case& c : cases) {
    Sim s;
    std::string file = fresh_file();
    file.replace(128, 128, record("hello", 5));
    s.dir.write("voxline.key", file);
    // The file has to exist before the keys are loaded, so this test starts from a plain Sim and
    // does the loading, the settings and the terminal preparation itself.
    load_function_keys(s.prog);
    s.prog.settings = builtin_settings();
    s.prepare_terminal();
    s.keys.key(keycode::ALT_K);
    s.keys.type("R");
    s.keys.key(keycode::F1);
    s.keys.type(c.typed + "\rX");
    s.run_terminal();
    EXPECT_EQ(s.prog.function_keys[0], c.text) << "typed '" << c.typed << "'";
    EXPECT_EQ(record_at(s.dir.read("voxline.key"), 2), record(c.text, static_cast<int>(c.text.size())))
        << "typed '" << c.typed << "'";
  }
}

// The damaged file is initialised afresh and receives the revised record alone. Slot 5 keeps its
// text in memory but is empty in the file, so the two may differ afterwards.
TEST_F(FunctionKeys, RevisingRepairsAFileDamagedMeanwhile) {
  p.function_keys[4] = "kept in memory";
  sim.dir.write("voxline.key", "garbage");
  open_dialing_directory();
  sim.keys.type("R");
  sim.keys.key(keycode::f_key(2));
  sim.keys.type("two\rX");
  sim.run_terminal();
  std::string expected = fresh_file();
  expected.replace(2 * 128, 128, record("two", 3));
  EXPECT_EQ(sim.dir.read("voxline.key"), expected);
  EXPECT_EQ(p.function_keys[4], "kept in memory");
}

TEST_F(FunctionKeys, LeavingShowsProceedAndPutsTheCursorBack) {
  for (bool from_revise : {false, true}) {
    TerminalSim s;
    s.screen.locate(7, 12);
    s.keys.key(keycode::ALT_K);
    // X must leave from either prompt: the directory's own, or the one that waits for a key to
    // revise.
    s.keys.type(from_revise ? "Rx" : "x");
    s.peer.arrive("after");
    s.run_terminal();
    EXPECT_EQ(s.screen.row_text(16).substr(38, 40),
              "\xB3" + sim::PROCEED + std::string(24, ' ') + "\xB3");
    EXPECT_EQ(s.screen.row_text(18).substr(38, 40), "\xB3" + std::string(38, ' ') + "\xB3");
    // The cursor was at column 12, so the text that arrived follows 11 blanks.
    EXPECT_EQ(s.screen.row_text(7).substr(0, 16), std::string(11, ' ') + "after");  // the terminal carries on where it was
    EXPECT_EQ(s.beeps(), 1);
  }
}

TEST_F(FunctionKeys, RunningCaptureContinuesAfterTheDirectory) {
  sim.dir.write("CAP.TXT", "before ");
  p.st.transfer.receive_active = true;
  p.st.transfer.receive_file_name = "CAP.TXT";
  p.capture = std::make_unique<AppendFile>();
  p.capture->open(sim.files, "CAP.TXT");
  open_dialing_directory();
  sim.keys.type("R");
  sim.keys.key(keycode::F1);
  sim.keys.type("x\rX");
  sim.peer.arrive("after");
  sim.run_terminal();
  ASSERT_TRUE(p.capture);
  p.capture->close();
  // The arriving text is appended to what the file held, and nothing typed or drawn in the
  // directory gets into the capture.
  EXPECT_EQ(sim.dir.read("CAP.TXT"), "before after");
}

TEST(FunctionKeyFile, WriteProtectedDiskGoesBackToLoadingTheKeys) {
  Sim s;
  s.dir.write("voxline.def", defaults_file_text(builtin_settings()));
  // Both files are in place beforehand, so start-up reaches the terminal although the failure is
  // already set up; it shows when the revised key is saved.
  s.dir.write("voxline.key", fresh_file());
  s.files.inject_failure(ERR_WRITE_PROTECTED);
  s.keys.key(keycode::ALT_K, later(s, 60000));  // well after start-up
  s.keys.type("R");
  s.keys.key(keycode::F1);
  s.keys.type("lost\r");
  s.keys.type(" ", later(s, 61000));  // "hit any key", once the message is up
  EXPECT_EQ(s.run(), std::nullopt);
  EXPECT_TRUE(s.showed("*** Can't read/write file in the default drive."));
  EXPECT_TRUE(s.showed("Correct and hit any key to resume.."));
  // The typed text does not survive in memory either, because the keys are loaded again from the
  // unchanged file.
  EXPECT_EQ(s.prog.function_keys[0], "");
  EXPECT_EQ(s.dir.read("voxline.key"), fresh_file());
  EXPECT_EQ(s.row(1).substr(0, 14), sim::PROCEED);  // start-up ran again into the terminal
  // The line is opened once by the first start-up and once more by the one after the error.
  EXPECT_EQ(s.peer.opens().size(), 2u);
}

}  // namespace
}  // namespace vox
