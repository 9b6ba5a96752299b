#include "transfer/file_request.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/console_io.h"
#include "core/constants.h"
#include "transfer/number_format.h"
#include "transfer/transfer_fixture.h"

namespace vox {
namespace {

using namespace sim;

struct FileRequest : TransferFixture {};

TEST_F(FileRequest, ReceivePutsTheLoggedDriveInFrontAndOpensTheCapture) {
  command(keycode::ALT_R, "report.txt\r");
  run();
  EXPECT_EQ(sim.row(1), "");
  EXPECT_EQ(sim.row(2), "===RECEIVE A FILE===");
  EXPECT_EQ(sim.row(3), "   specification:report.txt");
  // The rule is as long as the name with its drive plus 18: B:REPORT.TXT has 12 characters, so 30
  // signs.
  EXPECT_EQ(sim.row(4), std::string(12 + 18, '='));
  EXPECT_EQ(sim.row(25).substr(1, 53), " Receiving B:REPORT.TXT  (ALT-R or PgDn to Terminate)");
  EXPECT_TRUE(p.st.transfer.receive_active);
  EXPECT_EQ(p.st.transfer.receive_file_name, "B:REPORT.TXT");
  EXPECT_EQ(p.st.transfer.last_receive_spec, "B:REPORT.TXT");
  EXPECT_TRUE(sim.dir.exists("REPORT.TXT"));
  EXPECT_TRUE(sim.screen.cursor_visible());
  EXPECT_EQ(sim.beeps(), 1);
}

TEST_F(FileRequest, EnterBackspaceOrAnEmptyLineCancels) {
  for (const std::string& typed : {std::string("\r"), std::string("\b"), std::string("x\b\r")}) {
    SCOPED_TRACE(typed);
    sim.screen.clear();
    const int beeps = sim.beeps();
    command(keycode::ALT_T, typed);
    run();
    EXPECT_EQ(sim.row(4), "===CANCELLED===");
    EXPECT_FALSE(sim.shows("Proceed"));
    // The counter runs on through the loop, so only the difference counts: one beep for the
    // command and one for the cancel.
    EXPECT_EQ(sim.beeps() - beeps, 2);
    EXPECT_FALSE(p.st.transfer.transmit_active);
  }
}

TEST_F(FileRequest, AnArrowAsFirstKeyOnlyBeepsAndFunctionKeysGiveTheirText) {
  sim.dir.write("NOTES.TXT", "n\x1a");
  p.function_keys[0] = "notes.txt";
  sim.keys.key(keycode::ALT_T);
  sim.keys.key(keycode::UP);  // up arrow
  sim.keys.key(keycode::F1);  // F1
  sim.keys.type("\r");
  run();
  EXPECT_EQ(sim.row(3), "   specification:notes.txt");
  EXPECT_EQ(p.st.transfer.transmit_file_name, "B:NOTES.TXT");
  EXPECT_EQ(sim.beeps(), 3);  // the command, the arrow, the end of the file
}

TEST_F(FileRequest, OptionsPickTheModeAndAreCutOffTheName) {
  sim.dir.write("REPORT.TXT", std::string(200, 'r') + "\x1a");
  struct Case {
    std::string typed;
    std::string shown;  // a text the transmit shows with that mode
    std::string pacing_text;
    double pacing_value;
    std::string kept;  // the file name and option the next transmit offers again
  };
  const std::vector<Case> cases = {
      {"b:report.txt=x", "Transmitting B:REPORT.TXT=X (ALT-T or PgUp to Terminate)  # of blocks:", "", 0,
       "B:REPORT.TXT=X"},
      {"report.txt=b", "(sending file as binary...)", "", 0, "B:REPORT.TXT=B"},
      // The progress at column 74 covers the end of a long status line.
      {"report.txt=p.5", "  percent re", ".5", 0.5, "B:REPORT.TXT=P.5"},
      {"report.txt=p:", "  percent re", ":", 0, "B:REPORT.TXT=P:"},
      {"report.txt=p", "  percent re", "", 0, "B:REPORT.TXT=P"},
      {"report.txt=bp", "min. remain", "", 0, "B:REPORT.TXT=BP"},  // options do not combine
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    sim.screen.clear();
    sim.waiter.frames.clear();
    p.st.transfer.pacing_text = "unset";
    p.st.transfer.pacing_value = -1;
    // Line data makes the program stop and show its screen during each transmit.
    sim.peer.arrive(std::string(1, XOFF));
    command(keycode::ALT_T, c.typed + "\r");
    sim.keys.key(keycode::ALT_O, later(1000));
    run();
    EXPECT_TRUE(sim.showed(c.shown)) << sim.screen_text();
    EXPECT_EQ(p.st.transfer.transmit_file_name, "B:REPORT.TXT");
    EXPECT_EQ(p.st.transfer.last_transmit_spec, c.kept);
    if (c.shown.find("percent") != std::string::npos) {
      EXPECT_EQ(p.st.transfer.pacing_text, c.pacing_text);
      EXPECT_DOUBLE_EQ(p.st.transfer.pacing_value, c.pacing_value);
    }
    EXPECT_FALSE(p.st.transfer.transmit_active);
  }
}

TEST_F(FileRequest, XmodemWarnsOfTheLineFormatAndStopsStripping) {
  p.st.applied.strip_count = 1;
  command(keycode::ALT_R, "cap.bin=x\r");
  run();
  EXPECT_TRUE(sim.showed("*** Automatically converting to 8 databits for XMODEM ***"));
  EXPECT_TRUE(sim.showed("*** Stripping disabled for XMODEM ***"));
  EXPECT_EQ(p.st.applied.strip_count, 0);
  // The option is cut from the name used for the file but stays in the remembered specification,
  // so a recall can bring it back.
  EXPECT_EQ(p.st.transfer.receive_file_name, "B:CAP.BIN");
  EXPECT_EQ(p.st.transfer.last_receive_spec, "B:CAP.BIN=X");
}

TEST_F(FileRequest, ViewIgnoresTheXmodemOption) {
  sim.dir.write("REPORT.TXT", "r\r\n");
  command(keycode::ALT_V, "report.txt=x\r");
  run();
  EXPECT_EQ(p.st.transfer.view_file_name, "B:REPORT.TXT");
  EXPECT_EQ(p.st.transfer.last_view_spec, "B:REPORT.TXT=X");
  EXPECT_EQ(p.st.transfer.receive_mode, ReceiveMode::Text);
  EXPECT_FALSE(sim.showed("XMODEM"));
}

TEST_F(FileRequest, SpaceRecallsTheLastSpecificationOfTheCommand) {
  p.st.transfer.last_receive_spec = "B:OLD.TXT";
  p.st.transfer.last_transmit_spec = "B:OTHER.TXT";
  command(keycode::ALT_R, " \r");
  run();
  EXPECT_EQ(sim.row(3), "   specification:B:OLD.TXT");
  EXPECT_EQ(p.st.transfer.receive_file_name, "B:OLD.TXT");
  EXPECT_TRUE(sim.dir.exists("OLD.TXT"));

  // Nothing to recall: an empty line, and Enter cancels.
  sim.screen.clear();
  // The first half left a receive running, and ALT-R would then end it instead of asking for a
  // file.
  p.st.transfer.receive_active = false;
  p.st.transfer.last_receive_spec.clear();
  command(keycode::ALT_R, " \r");
  run();
  EXPECT_EQ(sim.row(3), "   specification:");
  EXPECT_EQ(sim.row(4), "===CANCELLED===");
}

TEST_F(FileRequest, ThePacingDefaultIsOfferedOnceOverTheTypedLine) {
  sim.dir.write("REPORT.TXT", "A\r\nB\r\n\x1a");
  p.st.applied.pacing_option = "=P2";
  const int64_t t0 = sim.clock.now_ms();
  command(keycode::ALT_T, "report.txt\r");
  // The first Enter brings the offer; this one accepts it a second later, when the offer is on the
  // screen.
  sim.keys.type("\r", later(1000));
  run();
  EXPECT_TRUE(sim.showed("   specification:B:REPORT.TXT=P2"));
  EXPECT_EQ(sim.row(3), "   specification:B:REPORT.TXT=P2");
  EXPECT_EQ(sim.row(4), std::string(12 + 18, '='));
  EXPECT_EQ(p.st.transfer.last_transmit_spec, "B:REPORT.TXT=P2");
  EXPECT_DOUBLE_EQ(p.st.transfer.pacing_value, 2);
  // With pacing a line goes out with its CR but without the LF; the end mark is not sent either.
  EXPECT_EQ(sent(), "A\rB\r");
  // Two lines, each followed by 36 ticks and one more: about two seconds each.
  EXPECT_GE(sim.clock.now_ms(), t0 + 1000 + 2 * ticks_to_ms(37));
  EXPECT_LT(sim.clock.now_ms(), t0 + 1000 + 2 * ticks_to_ms(37) + 100);

  // Taking the option away again is not met by a second offer.
  sim.screen.clear();
  sim.peer.clear_sent();
  command(keycode::ALT_T, "report.txt\r");
  sim.keys.type("\b\b\b\r", later(1000));
  run();
  EXPECT_EQ(sim.row(3), "   specification:B:REPORT.TXT");
  EXPECT_EQ(sent(), "A\r\nB\r\n");
}

TEST_F(FileRequest, AFileThatCannotBeOpenedIsReportedAndAskedForAgain) {
  struct Case {
    std::string typed;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{{"nothere.txt", "*** File not found. Try again."},
                                         {"bad*name", "*** Not a valid file name. Try again."},
                                         {"q:x.txt", "*** Check disk drive. Try again."}}) {
    SCOPED_TRACE(c.typed);
    sim.screen.clear();
    const int beeps = sim.beeps();
    // The first Enter hands in the name; the second answers the repeated prompt with an empty line
    // and so cancels it.
    command(keycode::ALT_T, c.typed + "\r\r");
    run();
    EXPECT_EQ(sim.row(4), c.message);
    EXPECT_EQ(sim.row(5), "   specification:");
    EXPECT_EQ(sim.row(6), "===CANCELLED===");
    EXPECT_EQ(sim.beeps() - beeps, 3);
    EXPECT_FALSE(p.st.transfer.transmit_active);
  }
}

TEST_F(FileRequest, AnOptionDoesNotOutliveTheAnswerItCameWith) {
  sim.dir.write("HERE.TXT", "h\x1a");
  // The first answer fails with =b attached; the second has no option, so its file must go out as
  // text.
  command(keycode::ALT_T, "nothere.txt=b\rhere.txt\r");
  run();
  EXPECT_FALSE(sim.showed("(sending file as binary...)"));
  EXPECT_EQ(sent(), "h");
}

struct FileListing : TransferFixture {
  void SetUp() override {
    TransferFixture::SetUp();
    for (const char* n : {"REPORT.TXT", "A.B", "NOEXT", "LETTER.TXT", "F1.DAT", "F2.DAT", "F3.DAT"})
      sim.dir.write(n, "x");
  }
  // Lists with the typed answer at the receive prompt, then cancels.
  void list(const std::string& answer) {
    sim.screen.clear();
    // The listing comes back to the prompt, so the second Enter is needed to cancel it.
    command(keycode::ALT_R, answer + "\r\r");
    run();
  }
};

TEST_F(FileListing, QuestionMarkAloneListsTheLoggedDriveAfterItsFreeSpace) {
  list("?");
  EXPECT_EQ(sim.row(3), "   specification:?");
  EXPECT_EQ(sim.row(4), "");
  // The free space may be a plain number of up to seven digits or have an exponent, such as
  // 1.67767E+07, so only its form is checked.
  EXPECT_TRUE(std::regex_match(sim.row(5), std::regex(R"(B: Drive Free Space = ( \d{1,7}| \d\.\d*E\+\d\d))")))
      << sim.row(5);
  // Names are sorted and padded to 8, the extension with its dot to 4, and a blank follows: 13
  // columns an entry, six entries to a row. The seventh starts the next row.
  EXPECT_EQ(sim.row(6), "A       .B   F1      .DAT F2      .DAT F3      .DAT LETTER  .TXT NOEXT");
  EXPECT_EQ(sim.row(7), "REPORT  .TXT");
  EXPECT_EQ(sim.row(8), "");
  EXPECT_EQ(sim.row(9), "   specification:");  // the prompt again, without the heading
  EXPECT_EQ(sim.row(10), "===CANCELLED===");
}

TEST_F(FileListing, PatternsTakeTheirDriveOrTheLoggedOne) {
  list("? c:*.txt");
  EXPECT_EQ(sim.row(5).substr(0, 22), "C: Drive Free Space = ");
  EXPECT_EQ(sim.row(6), "LETTER  .TXT REPORT  .TXT");
  list("?a:");
  EXPECT_EQ(sim.row(5).substr(0, 22), "A: Drive Free Space = ");
  EXPECT_EQ(sim.row(7), "REPORT  .TXT");
  list("?f?.dat");
  EXPECT_EQ(sim.row(5).substr(0, 22), "B: Drive Free Space = ");
  EXPECT_EQ(sim.row(6), "F1      .DAT F2      .DAT F3      .DAT");
}

TEST_F(FileListing, NoMatchOrAnUnreadableDriveSaysSo) {
  list("?*.zzz");
  EXPECT_EQ(sim.row(6), "*** File(s) not found. Try again.");
  EXPECT_EQ(sim.row(7), "   specification:");
  EXPECT_EQ(sim.row(8), "===CANCELLED===");

  list("?q:");
  EXPECT_EQ(sim.row(5), "DISK NOT READY!");
  EXPECT_EQ(sim.row(6), "*** File(s) not found. Try again.");
  EXPECT_EQ(sim.row(7), "   specification:");
}

TEST(NumberFormat, SinglePrecisionAsMessagesPrintIt) {
  struct Case {
    double v;
    std::string text;
  };
  // Up to seven digits are printed plainly. A larger number is rounded to seven and gets an
  // exponent: 16776704 becomes 1.677670E+07 and loses its last zero. A blank stands in place of a
  // plus sign.
  for (const Case& c : std::vector<Case>{{0, " 0 "},
                                         {512, " 512 "},
                                         {9999872, " 9999872 "},
                                         {16776704, " 1.67767E+07 "},
                                         {1e7, " 1E+07 "},
                                         {123456789, " 1.234568E+08 "},
                                         {0.5, " .5 "},
                                         {-3, "-3 "}}) {
    EXPECT_EQ(single_text(c.v), c.text) << c.v;
  }
}

TEST(NumberFormat, PicturesRoundAndMarkWhatDoesNotFit) {
  EXPECT_EQ(picture_text(0.573, 0, 2), ".57");
  EXPECT_EQ(picture_text(0.004, 0, 2), ".00");
  // Rounding comes before the width check: 0.996 becomes 1.00, which has a digit before the point
  // where none is allowed, so the percent sign marks it.
  EXPECT_EQ(picture_text(0.996, 0, 2), "%1.00");
  EXPECT_EQ(picture_text(0.0955, 3, 1), "  0.1");
  // An exact half is rounded up here, not to the even digit.
  EXPECT_EQ(picture_text(3.25, 3, 1), "  3.3");
  EXPECT_EQ(picture_text(999.9, 3, 1), "999.9");
  EXPECT_EQ(picture_text(1234.5, 3, 1), "%1234.5");
}

TEST(NumberFormat, LeadingNumberOfAText) {
  struct Case {
    std::string text;
    double v;
  };
  // Reading stops at the first character that cannot continue a decimal number: 1E has no exponent
  // digits and gives 1, 0x10 stops after the 0, and inf has no digits at all.
  for (const Case& c : std::vector<Case>{{"2", 2}, {".5", 0.5}, {":", 0}, {"", 0}, {" 12abc", 12},
                                         {"-1.5", -1.5}, {"1E2", 100}, {"1E", 1}, {"+", 0},
                                         {"inf", 0}, {"0x10", 0}}) {
    EXPECT_DOUBLE_EQ(transfer_number(c.text), c.v) << c.text;
  }
}

}  // namespace
}  // namespace vox
