/*
 * Hands the perfect number dialogue to the console runner to execute.
 */
#include "console/console_program.h"
#include "perfecttest/perfecttest_routine.h"

int main() { console::RunConsoleProgram(perfecttest::PerfectTestMain); }
