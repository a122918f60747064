// Entry point of BrimtallowRelay.
#include "app/program.h"
#include "os/process.h"

int main(int argc, char** argv) { return relay::RunProgram(relay::ProgramArguments(argc, argv)); }
