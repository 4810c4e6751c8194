// A test process that uses the test account named on its command line: it ensures it,
// says "held" on standard output, and ends when its standard input ends, as a test that is
// done with the account does.
#include <cstdio>
#include <iostream>
#include <string>

#include "pipes/tests/support/TestUser.h"

int main(int argc, char** argv) {
  if (argc != 2 || !pipes::test_support::EnsureTestAccount(argv[1])) return 1;
  std::cout << "held" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
  }
  return 0;
}
