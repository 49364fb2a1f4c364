// Program start: banner, hint, help text, and the choice of mode by the parameter count.
#pragma once

namespace qel {

// Prepares the console, writes the banner and runs the mode the parameters ask for.
// Returns the exit code, which is 0 on every road.
int ProgramStart(int argc, const char* const* argv);
void ShowBanner();
void ShowHelp();

}  // namespace qel
