/*
 * Hands the prime test dialogue to the console runner to execute.
 */
#include "console/console_program.h"
#include "primetest/primetest_routine.h"

int main() { console::RunConsoleProgram(primetest::PrimeTestMain); }
