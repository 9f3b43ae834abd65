// The private CUPS daemon of a browser test run: started with a queue for each name on the
// command line (each writing its jobs to a file), it prints one JSON line with its socket and the
// folder of those files, and stops when its standard input closes.
#include <iostream>
#include <string>

#include "platform/report/testing/cupsfixture.h"

int main(int argc, char** argv) {
  using report::testing::CupsDaemon;
  try {
    CupsDaemon& cups = CupsDaemon::Get();
    for (int i = 1; i < argc; ++i) {
      report::testing::QueueSetup q;
      q.name = argv[i];
      q.description = std::string("Printer ") + argv[i];
      cups.AddQueue(q);
    }
    // Short folders of our own making: nothing in them needs escaping.
    std::cout << "{\"socket\":\"" << cups.Socket() << "\",\"out\":\"" << cups.Dir() << "/out\"}" << std::endl;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
