// Code page 437 inside the program, host text outside. The only place that knows UTF-8.
//
// Names and parameters from the host are UTF-8 (whatever the locale; the locale decides only
// how the console is written). A character that code page 437 holds becomes its byte. One that
// it cannot hold, and every byte that is not valid UTF-8, is kept as an escape so that the
// name still round-trips to the same host bytes: see codepage.cpp for the scheme. Pure
// functions, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

// Host text (UTF-8, maybe invalid) to a code page 437 text, reversibly.
std::string HostToCp437(std::string_view host);
// As HostToCp437, into a buffer whose capacity is reused.
void HostToCp437Into(std::string_view host, std::string& cp437);
// As HostToCp437Into for a name found in a directory, which holds no separator: a backslash
// in it is kept as an escape, so that it is not taken for one on the way out.
void HostNameToCp437Into(std::string_view host, std::string& cp437);
// The inverse of HostToCp437: the host bytes of a name to open, create, erase or search.
std::string Cp437ToHost(std::string_view cp437);
// As Cp437ToHost, into a buffer whose capacity is reused (no allocation on a hot path).
void Cp437ToHostInto(std::string_view cp437, std::string& host);

// Decodes one strict UTF-8 character at the start of text into c: its length, 0 when none
// starts there (a stray or missing continuation byte, an overlong form, a surrogate, a value
// above U+10FFFF, an empty text). The one decoder of the program.
size_t DecodeUtf8(std::string_view text, char32_t& c);
// Appends the UTF-8 bytes of one character.
void AppendUtf8(char32_t c, std::string& out);
// The Unicode character that code page 437 byte shows on the screen (0x01 is U+263A, 27 is
// U+2190 "←", 0 is a blank).
char32_t Cp437Symbol(uint8_t byte);
// The length in bytes of the character at the start of a code page 437 text: a whole escape,
// else 1 (0 for an empty text). An escape is one character on the screen and to a wildcard.
size_t Cp437CharLength(std::string_view cp437);
// A code page 437 text for a UTF-8 console: every byte as its symbol, escapes as the host
// character they stand for (an invalid byte, or a C1 control, as U+FFFD). CR and LF are not
// passed here: the console handles them.
void AppendUtf8Display(std::string_view cp437, std::string& out);

}  // namespace qel
