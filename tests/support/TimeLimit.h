// A time limit for each test of a program: a test still running past it is named on the error output and
// the program ends with a failure, so that a hang costs one limit and says where it is.
#pragma once

// Limit in seconds from FRETES_TEST_TIME_LIMIT (default 60); 0 turns it off.
void installTestTimeLimit();
