// Case mapping with the three umlaut pairs of code page 437, trimming, and fitting a text
// into a column of fixed width. Pure functions: nothing keeps state or changes its argument.
#pragma once

#include <string>
#include <string_view>

#include "textutil/text.h"

namespace qel {

// A to Z and Ä, Ö, Ü (0x8E, 0x99, 0x9A) to lower case; every other code unchanged.
char LowerChar(char c);
// a to z and ä, ö, ü (0x84, 0x94, 0x81) to upper case; every other code unchanged.
char UpperChar(char c);
Text LowerText(std::string_view text);
Text UpperText(std::string_view text);

// Without leading (or trailing) blanks; only code 32 is a blank.
Text TrimLeft(std::string_view text);
Text TrimRight(std::string_view text);

// Cut to the first n characters, or filled with blanks to n: PadLeft puts the blanks in
// front (right alignment), PadRight behind. A width of 256 or more counts as 255; 0 or less
// gives the empty text.
Text PadLeft(std::string_view text, int width);
Text PadRight(std::string_view text, int width);

// A name as the console and the log show it: upper-cased, in double quotes.
std::string QuotedName(std::string_view name);

// PadRight of TrimLeft: a left-aligned column.
Text LeftColumn(std::string_view text, int width);
// PadLeft of TrimRight: a right-aligned column; an overlong value loses its last characters.
Text RightColumn(std::string_view text, int width);
// line.Append(LeftColumn(text, width).View()) and the same of RightColumn, without the copies.
void AppendLeftColumn(Text& line, std::string_view text, int width);
void AppendRightColumn(Text& line, std::string_view text, int width);

// Appends byte as "\x" and two upper-case hex digits ("\x1B"): how a path shows a byte that
// is no UTF-8 and a message line a control byte.
void AppendHexEscape(unsigned char byte, std::string& out);

}  // namespace qel
