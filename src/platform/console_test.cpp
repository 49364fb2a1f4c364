/*
 * Checks the exact bytes the console and the stderr messages produce, by pointing them at a
 * string. The console is one global state, so a test first calls Start for a terminal or a
 * transcript, then draws and compares the string and the cursor. A transcript row reaches the
 * string when the cursor leaves it or on a flush, so a test that ends on an open row calls
 * ConsoleFinish before comparing. Messages have a separate sink, which their test sets and drops
 * itself.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

class ConsoleTest : public testing::Test {
 protected:
  // Restarting resets the cursor and pending row but leaves the sink's text alone, so out_ is
  // emptied here for tests that start more than once.
  void Start(bool terminal, bool utf8) {
    out_.clear();
    ConsoleStartForTest(&out_, terminal, utf8);
  }
  void TearDown() override { ConsoleStartForTest(&scratch_, false, false); }

  std::string out_;
  std::string scratch_;  // keeps later writes of other tests away from out_
};

TEST_F(ConsoleTest, TranscriptWrapsAfterColumn80) {
  Start(false, true);
  // The 80th character itself leaves the row, so the cursor is in row 2 before "b" is written.
  WriteText(std::string(80, 'a'));
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 2);
  WriteText("b");
  ConsoleFinish();
  EXPECT_EQ(out_, std::string(80, 'a') + "\r\nb");
}

TEST_F(ConsoleTest, TranscriptRows) {
  struct Case {
    const char* name;
    // A plain function pointer is enough: the lambdas capture nothing and draw on the global
    // console.
    void (*draw)();
    std::string expected;
  };
  const Case cases[] = {
      {"line feed keeps the column",
       [] {
         WriteText("ab\ncd");
         ConsoleFinish();
       },
       "ab\r\n  cd"},
      {"a rewritten row shows as it last stood",
       [] {
         WriteText("Files: 10");
         MoveCursor(1, CursorRow());
         // Without this the longer old text would show through, as "Files: 90".
         ClearToLineEnd();
         WriteText("Files: 9");
         WriteLineEnd();
       },
       "Files: 9\r\n"},
      {"a deleted row vanishes and the cursor keeps its column",
       [] {
         WriteText("abc");
         DeleteCursorLine();
         WriteText("xy");
         WriteLineEnd();
       },
       "   xy\r\n"},
      {"a flushed row goes on without repeating",
       [] {
         WriteText("Overwrite? ");
         ConsoleFlush();
         // The flushed 11 bytes still begin the row, so only "y" is added.
         WriteText("y");
         WriteLineEnd();
       },
       "Overwrite? y\r\n"},
      {"a flushed row deleted starts a fresh row",
       [] {
         WriteText("Show it? ");
         ConsoleFlush();
         DeleteCursorLine();
         // Deleting keeps column 10; without the move "Next" would follow nine blanks.
         MoveCursor(1, CursorRow());
         WriteText("Next");
         WriteLineEnd();
       },
       "Show it? \r\nNext\r\n"},
      {"a flushed row rewritten starts a fresh row",
       [] {
         WriteText("Files: 1");
         ConsoleFlush();
         // The row no longer begins with what was flushed, so it is written whole on a new line.
         WriteText("\rFiles: 2");
         ConsoleFinish();
       },
       "Files: 1\r\nFiles: 2"},
      {"finishing twice writes nothing more",
       [] {
         WriteText("end");
         ConsoleFinish();
         ConsoleFinish();
       },
       "end"},
      {"an empty row is an empty line",
       [] {
         WriteLineEnd();
         WriteText("x");
         WriteLineEnd();
       },
       "\r\nx\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(false, false);
    c.draw();
    EXPECT_EQ(out_, c.expected);
  }
}

TEST_F(ConsoleTest, ControlCharactersNeverReachTheTerminal) {
  struct Case {
    bool terminal;
    bool utf8;
    std::string expected;
  };
  const std::string text = "a\x1B[2J\x07\x7F\x81\xFE";
  const Case cases[] = {
      {false, true, "a\xE2\x86\x90[2J\xE2\x80\xA2\xE2\x8C\x82\xC3\xBC\xE2\x96\xA0"},
      {true, true, "a\xE2\x86\x90[2J\xE2\x80\xA2\xE2\x8C\x82\xC3\xBC\xE2\x96\xA0"},
      {false, false, "a?[2J??\x81\xFE"},
      {true, false, "a?[2J??\x81\xFE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "terminal " << c.terminal << ", utf8 " << c.utf8);
    Start(c.terminal, c.utf8);
    WriteText(text);
    ConsoleFinish();
    EXPECT_EQ(out_, c.expected);
    // Nine bytes are nine columns in each mode, however many bytes a symbol takes in UTF-8.
    EXPECT_EQ(CursorColumn(), 10);
  }
}

TEST_F(ConsoleTest, AnEscapedNameIsOneColumnOnUtf8AndItsBytesOnRaw) {
  const std::string name = "\xFFu65E5;x";
  Start(false, true);
  WriteText(name);
  EXPECT_EQ(CursorColumn(), 3);
  ConsoleFinish();
  EXPECT_EQ(out_, "\xE6\x97\xA5x");
  Start(false, false);
  WriteText(name);
  // Raw output does not join escapes: seven bytes for the escape and one for "x" lead to column 9.
  EXPECT_EQ(CursorColumn(), 9);
  ConsoleFinish();
  EXPECT_EQ(out_, name);
}

TEST_F(ConsoleTest, TerminalSequences) {
  struct Case {
    const char* name;
    void (*draw)();
    std::string expected;
    int column;
    int row;
  };
  const Case cases[] = {
      {"wrap after column 80", [] { WriteText(std::string(80, '-') + "x"); },
       std::string(80, '-') + "\r\nx", 2, 2},
      {"line end", [] { WriteText("ab\r\n"); }, "ab\r\n", 1, 2},
      {"line feed keeps the column", [] { WriteText("abc\n"); }, "abc\n\r\x1B[3C", 4, 2},
      {"clear to line end",
       [] {
         WriteText("abc\rx");
         ClearToLineEnd();
       },
       "abc\rx\x1B[K", 2, 1},
      {"delete row keeps the column",
       [] {
         WriteText("abc");
         DeleteCursorLine();
       },
       "abc\x1B[M\r\x1B[3C", 4, 1},
      {"move within the row",
       [] {
         WriteText("abc");
         MoveCursor(1, CursorRow());
       },
       "abc\r", 1, 1},
      {"move up and right",
       [] {
         WriteText("\r\n\r\n");
         // From row 3 to row 1 is two up; column 5 is a CR and four to the right.
         MoveCursor(5, 1);
       },
       "\r\n\r\n\x1B[2A\r\x1B[4C", 5, 1},
      {"move down", [] { MoveCursor(1, 4); }, "\x1B[3B\r", 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(true, false);
    c.draw();
    // Adds nothing here, as terminal output reaches the sink with each call.
    ConsoleFinish();
    EXPECT_EQ(out_, c.expected);
    EXPECT_EQ(CursorColumn(), c.column);
    EXPECT_EQ(CursorRow(), c.row);
  }
}

TEST_F(ConsoleTest, NumbersAndCharacters) {
  Start(false, false);
  WriteNumber(-12);
  WriteChar(' ');
  WriteNumber(0);
  WriteLineEnd();
  EXPECT_EQ(out_, "-12 0\r\n");
}

// The long options' messages: one prefix, control bytes shown, the progress row cleared
// before a line and drawn only where it is shown.
TEST(Messages, PrefixEscapesAndTheProgressRow) {
  std::string err;
  MessagesStartForTest(&err, true);
  ShowProgress("10 files, 5 files per second");
  // The progress row drops the ESC and keeps "[2J", whereas ShowMessage spells control bytes out
  // as text.
  ShowProgress("20 files\x1B[2J");
  ShowMessage("cannot read \"a\x1B[31m\nb.gif\": Permission denied.");
  ClearProgress();  // nothing drawn since the line
  EXPECT_EQ(err,
            "\r10 files, 5 files per second\x1B[K\r20 files[2J\x1B[K\r\x1B[K"
            "qel: cannot read \"a\\x1B[31m\\x0Ab.gif\": Permission denied.\n");
  err.clear();
  MessagesStartForTest(&err, false);
  ShowProgress("10 files");
  ClearProgress();
  ShowMessage("run interrupted.");
  EXPECT_EQ(err, "qel: run interrupted.\n");
  // Detaches the sink before err goes out of scope, as the message state outlives this test.
  MessagesStartForTest(nullptr, false);
}

}  // namespace
}  // namespace qel
