// The fake card terminal as a program, for tests that drive the payment dialog from a browser:
//   fake_terminal <script file> [<requests file>]
// Prints "PORT <n>" once it listens, plays the script until SIGTERM or SIGINT, then writes every
// request it was sent to the requests file, one a line: connection, TAB, method, TAB, msgType,
// TAB, the request's bytes (NUL, CR, LF, TAB and the backslash written as \0 \r \n \t \\).
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "terminal/tests/fake_terminal.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: fake_terminal <script file> [<requests file>]\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<fake::Script> scripts;
  try {
    scripts = fake::ParseScripts(text.str());
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 2;
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before any thread starts, so all inherit it

  fake::FakeTerminal f(std::move(scripts));
  std::cout << "PORT " << f.Port() << std::endl;
  int sig = 0;
  sigwait(&set, &sig);
  if (argc > 2) {
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    for (const auto& r : f.Requests()) {
      std::string bytes;
      for (char c : r.bytes) {
        switch (c) {
          case '\0': bytes += "\\0"; break;
          case '\r': bytes += "\\r"; break;
          case '\n': bytes += "\\n"; break;
          case '\t': bytes += "\\t"; break;
          case '\\': bytes += "\\\\"; break;
          default: bytes += c;
        }
      }
      out << r.conn << '\t' << r.method << '\t' << r.msgType << '\t' << bytes << '\n';
    }
  }
  std::fflush(nullptr);
  std::_Exit(0);  // connections may still be open: no need to wait for them
}
