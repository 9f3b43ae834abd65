// The client of the session's bank card terminals. The session module creates it first and hands
// it the terminals' addresses; the payment dialog drives it.
#pragma once

#include <string>

class TPrivat {
 public:
  std::string tcpip1;
  int ipport1 = 0;
  std::string tcpip2;
  int ipport2 = 0;
};
