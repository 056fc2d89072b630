#include "console/console_program.h"
#include "primetest/prime_test.h"

int main() { console::RunConsoleProgram(primetest::PrimeTestMain); }
