// The console: an 80-column screen written at its cursor, in code page 437.
//
// On a terminal it is drawn with ANSI sequences; otherwise (a pipe, a file) it is written as a
// transcript of the screen: each row, ended by CR LF, when the cursor leaves it, as it last
// stood. Texts go out as UTF-8 when the locale's codeset is UTF-8, else as raw code page 437
// bytes. CR and LF act as on the screen; every other control character is shown as its
// symbol (or "?" on a raw console), never passed to the terminal.
#pragma once

#include <string>
#include <string_view>

namespace qel {

// Prepares the console from the environment: stdout a terminal or not, the locale's codeset.
void ConsoleStart();
// Console into a string, for tests: terminal or transcript, UTF-8 or raw code page 437.
void ConsoleStartForTest(std::string* sink, bool terminal, bool utf8);
bool ConsoleIsTerminal();

void WriteText(std::string_view cp437);
void WriteChar(char c);
void WriteLineEnd();                     // CR LF
void WriteLine(std::string_view cp437);  // the text, then CR LF
void WriteNumber(long long n);

// Cursor row (from 1) and column (1 to 80).
int CursorRow();
int CursorColumn();
void MoveCursor(int column, int row);
// Blanks from the cursor to the end of its row; the cursor stays.
void ClearToLineEnd();
// Removes the cursor's row: the rows below move up; the cursor stays.
void DeleteCursorLine();

// A failure line ("Cannot ...", "Path ... does not exist.", "... file not found."): written
// like WriteLine and, when stdout is not a terminal, copied to stderr, so that a run whose
// output goes to a file still shows it. ShowFailureText writes no line end.
void ShowFailure(std::string_view cp437);
void ShowFailureText(std::string_view cp437);

// The long options' commands (the catalogue, their usage errors) speak on stderr only, in
// UTF-8, each line after "qel: ". Where stderr is a terminal that does not also show the
// records, a progress row is drawn there in place.
//
// Prepares stderr for them: whether the progress row is shown.
void MessagesStart(bool recordsOnStdout);
// Messages into a string, for tests, the progress row shown or not.
void MessagesStartForTest(std::string* sink, bool progress);
// One line on stderr: "qel: ", the text with every control byte as "\xHH" (no name can drive
// the terminal), LF. A progress row is cleared first.
void ShowMessage(std::string_view utf8);
// Whether the progress row is shown; ShowProgress and ClearProgress do nothing otherwise.
bool ProgressShown();
// The progress row as text, drawn over the last one.
void ShowProgress(std::string_view utf8);
// Clears the progress row, before anything else goes to stderr or at the end.
void ClearProgress();

// Writes out what is pending, so that a question is seen before a key is read.
void ConsoleFlush();
// At the end of the program: a pending row is written out, without a line end.
void ConsoleFinish();

}  // namespace qel
