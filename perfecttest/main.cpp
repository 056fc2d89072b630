#include "console/console_program.h"
#include "perfecttest/perfect_test.h"

int main() { console::RunConsoleProgram(perfecttest::PerfectTestMain); }
