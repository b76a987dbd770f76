// The belvane program: the shell's start-up with the record windows (see
// RecordsProgram.h), their reports and e-mail.
#include "app/records/RecordsProgram.h"
#include "app/shell/program/ProgramCommands.h"

int main(int argc, char** argv) {
  const belvane::TProgramCommands commands;
  return belvane::RunBelvane(argc, argv, commands.Commands());
}
