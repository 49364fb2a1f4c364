// The 80-column console: drawn with ANSI sequences on a terminal, written as a transcript of
// its rows otherwise. The choice and the codeset are made once, in ConsoleStart.
#include "platform/console.h"

#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"
#include "platform/files.h"
#include "textutil/numbers.h"
#include "textutil/textutil.h"

namespace qel {

namespace {

constexpr int ScreenWidth = 80;
constexpr size_t OutputBlock = 16 * 1024;

struct ConsoleState {
  bool terminal = false;
  bool utf8 = false;
  std::string* sink = nullptr;  // a test's string; stdout when null
  bool broken = false;          // stdout refused a write: the rest is dropped
  std::string out;              // bytes not yet written
  int column = 1;
  int row = 1;
  // The transcript's current row: what each column shows, already encoded for output, up to
  // the furthest column written; and what of it has been written out already.
  std::array<std::string, ScreenWidth> cells;
  int length = 0;
  std::string flushed;
};

ConsoleState Console;
bool ExitHookSet = false;

// The long options' messages on stderr.
struct MessageState {
  std::string* sink = nullptr;  // a test's string; stderr when null
  bool progress = false;        // the progress row is shown
  bool drawn = false;           // and stands on the screen now
};

MessageState Messages;

void WriteMessage(std::string_view bytes) {
  if (Messages.sink != nullptr)
    Messages.sink->append(bytes);
  else
    WriteAll(2, bytes);  // a closed stderr: nobody reads the rest
}

void WriteOut() {
  if (Console.out.empty()) return;
  if (Console.sink != nullptr) {
    Console.sink->append(Console.out);
  } else {
    // A closed pipe or stdout: nobody reads the rest.
    if (!Console.broken && WriteAll(1, Console.out) != 0) Console.broken = true;
  }
  Console.out.clear();
}

void FinishAtExit() {
  if (Console.sink == nullptr) ConsoleFinish();
}

void SetExitHook() {
  if (!ExitHookSet) {
    ExitHookSet = true;
    std::atexit(FinishAtExit);
  }
}

void Reset() {
  Console.out.clear();
  Console.broken = false;
  Console.column = 1;
  Console.row = 1;
  for (std::string& cell : Console.cells) cell.assign(1, ' ');
  Console.length = 0;
  Console.flushed.clear();
}

// On a terminal what is drawn goes out at once, so the run is seen as it goes (the progress
// row throttles itself); a transcript goes out in blocks.
void AfterOutput() {
  if (Console.sink != nullptr || Console.terminal || Console.out.size() >= OutputBlock) WriteOut();
}

void AppendCount(int n, char command) {
  Console.out += "\x1b[";
  Console.out += DecimalText(n);
  Console.out += command;
}

// On a terminal: the cursor to column Console.column of its row.
void DrawColumn() {
  Console.out += '\r';
  if (Console.column > 1) AppendCount(Console.column - 1, 'C');
}

// One screen character (one byte, or on a UTF-8 console one escape) as output bytes.
void Encode(std::string_view unit, std::string& out) {
  const uint8_t byte = static_cast<uint8_t>(unit[0]);
  if (Console.utf8)
    AppendUtf8Display(unit, out);  // control characters as their symbols
  else if (unit.size() == 1 && (byte < 32 || byte == 127))
    out += '?';
  else
    out.append(unit);
}

void ClearRow() {
  for (int i = 0; i < Console.length; ++i) Console.cells[i].assign(1, ' ');
  Console.length = 0;
}

// Transcript: writes what the row holds and has not been written yet. A row that changed
// after it was written out in part starts afresh on a new line.
void EmitRow() {
  std::string text;
  for (int i = 0; i < Console.length; ++i) text += Console.cells[i];
  if (text.compare(0, Console.flushed.size(), Console.flushed) == 0 &&
      text.size() >= Console.flushed.size()) {
    Console.out.append(text, Console.flushed.size());
  } else {
    Console.out += "\r\n";
    Console.out += text;
  }
  Console.flushed = std::move(text);
}

// Transcript: the cursor leaves its row.
void LeaveRow() {
  EmitRow();
  Console.out += "\r\n";
  Console.flushed.clear();
  ClearRow();
}

void CarriageReturn() {
  if (Console.terminal) Console.out += '\r';
  Console.column = 1;
}

void LineFeed() {
  if (Console.terminal) {
    Console.out += '\n';
    if (Console.column > 1) DrawColumn();  // the tty may have added a CR of its own
  } else {
    LeaveRow();
  }
  ++Console.row;
}

void PutUnit(std::string_view unit) {
  if (Console.terminal) {
    Encode(unit, Console.out);
  } else {
    std::string& cell = Console.cells[Console.column - 1];
    cell.clear();
    Encode(unit, cell);
    Console.length = std::max(Console.length, Console.column);
  }
  if (++Console.column > ScreenWidth) {  // the screen wraps after column 80
    if (Console.terminal)
      Console.out += "\r\n";
    else
      LeaveRow();
    Console.column = 1;
    ++Console.row;
  }
}

}  // namespace

void ConsoleStart() {
  std::setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  Console.sink = nullptr;
  Console.terminal = isatty(1) == 1;
  Console.utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  Reset();
  SetExitHook();
}

void ConsoleStartForTest(std::string* sink, bool terminal, bool utf8) {
  Console.sink = sink;
  Console.terminal = terminal;
  Console.utf8 = utf8;
  Reset();
}

bool ConsoleIsTerminal() { return Console.terminal; }

void WriteText(std::string_view cp437) {
  if (Console.sink == nullptr) SetExitHook();
  for (size_t i = 0; i < cp437.size();) {
    const char c = cp437[i];
    if (c == '\r') {
      CarriageReturn();
      ++i;
    } else if (c == '\n') {
      LineFeed();
      ++i;
    } else {
      const size_t length = Console.utf8 ? Cp437CharLength(cp437.substr(i)) : 1;
      PutUnit(cp437.substr(i, length));
      i += length;
    }
  }
  AfterOutput();
}

void WriteChar(char c) { WriteText(std::string_view(&c, 1)); }

void WriteLineEnd() { WriteText("\r\n"); }

void WriteLine(std::string_view cp437) {
  WriteText(cp437);
  WriteLineEnd();
}

void WriteNumber(long long n) { WriteText(DecimalText(n)); }

int CursorRow() { return Console.row; }

int CursorColumn() { return Console.column; }

void MoveCursor(int column, int row) {
  column = std::clamp(column, 1, ScreenWidth);
  row = std::max(row, 1);
  if (Console.terminal) {
    if (row < Console.row) AppendCount(Console.row - row, 'A');
    if (row > Console.row) AppendCount(row - Console.row, 'B');
    Console.column = column;
    DrawColumn();
  } else if (row != Console.row) {
    LeaveRow();  // the rows of a transcript are not kept once left
  }
  Console.column = column;
  Console.row = row;
  AfterOutput();
}

void ClearToLineEnd() {
  if (Console.terminal) {
    Console.out += "\x1b[K";
  } else {
    for (int i = Console.column - 1; i < Console.length; ++i) Console.cells[i].assign(1, ' ');
    Console.length = std::min(Console.length, Console.column - 1);
  }
  AfterOutput();
}

void DeleteCursorLine() {
  if (Console.terminal) {
    Console.out += "\x1b[M";
    DrawColumn();  // the terminal puts the cursor into column 1
  } else {
    if (!Console.flushed.empty()) Console.out += "\r\n";  // written out already: a fresh row
    Console.flushed.clear();
    ClearRow();
  }
  AfterOutput();
}

void ShowFailureText(std::string_view cp437) {
  WriteText(cp437);
  if (Console.terminal || Console.sink != nullptr) return;
  std::string copy;
  if (Console.utf8) {
    AppendUtf8Display(cp437, copy);
  } else {
    for (char c : cp437) copy += (static_cast<uint8_t>(c) < 32 || c == 127) ? '?' : c;
  }
  copy += '\n';
  WriteAll(2, copy);
}

void ShowFailure(std::string_view cp437) {
  ShowFailureText(cp437);
  WriteLineEnd();
}

void MessagesStart(bool recordsOnStdout) {
  Messages = MessageState();
  Messages.progress = isatty(2) == 1 && !(recordsOnStdout && isatty(1) == 1);
}

void MessagesStartForTest(std::string* sink, bool progress) {
  Messages = MessageState();
  Messages.sink = sink;
  Messages.progress = progress;
}

void ShowMessage(std::string_view utf8) {
  ClearProgress();
  std::string line = "qel: ";
  for (char c : utf8) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F)
      AppendHexEscape(byte, line);
    else
      line += c;
  }
  line += '\n';
  WriteMessage(line);
}

bool ProgressShown() { return Messages.progress; }

void ShowProgress(std::string_view utf8) {
  if (!Messages.progress) return;
  std::string row = "\r";
  for (char c : utf8) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte >= 0x20 && byte != 0x7F) row += c;
  }
  row += "\x1B[K";  // the rest of the last one cleared
  WriteMessage(row);
  Messages.drawn = true;
}

void ClearProgress() {
  if (Messages.drawn) WriteMessage("\r\x1B[K");
  Messages.drawn = false;
}

void ConsoleFlush() {
  if (!Console.terminal) EmitRow();
  WriteOut();
}

void ConsoleFinish() { ConsoleFlush(); }

}  // namespace qel
