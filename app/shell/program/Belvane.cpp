// The belvane program: the shell's start-up with the record windows (see
// RecordsProgram.h).
#include "app/records/RecordsProgram.h"

int main(int argc, char** argv) { return belvane::RunBelvane(argc, argv); }
