// The program's entry: everything happens in ProgramStart.
#include "main/start.h"

int main(int argc, char** argv) { return qel::ProgramStart(argc, argv); }
