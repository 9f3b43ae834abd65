// A static venue with the waiter server on it, for the benchmarks that drive phones through HTTP:
// a fresh copy of the demo venue's database in a folder of the benchmark's own (benchdb.h), the
// rows the benchmark adds to it, and the real server with the product's session module on top.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "bench/benchdb.h"
#include "core/forms/tests/waiterserver.h"

namespace benchdb {

// What a benchmark's venue is made of.
struct VenueSpec {
  std::string name;            // its folder under the test folder
  bool forcedWrites = true;    // as a venue's own database has it
  std::string pos;             // lines of the settings' [POS Setting] section
  std::function<void(Side&)> fill;              // rows added to the demo venue, committed
  std::function<void(uni::WebConfig&)> tune;    // the server's configuration before its start
};

// The venue made and filled, and the server started on it, in this process. `side` is a
// connection of the benchmark's own to the venue's database.
template <class MainForm>
struct ServedVenue {
  Venue venue;
  std::unique_ptr<Side> side;
  std::unique_ptr<uni::WebServer> server;

  explicit ServedVenue(const VenueSpec& spec) {
    venue = MakeVenue(spec.name, "demo.fdb", spec.forcedWrites, spec.pos, true);
    side = std::make_unique<Side>(venue.db);
    if (spec.fill) spec.fill(*side);
    server = StartWaiterServer<MainForm>(venue.dir, spec.tune);
  }
  uint16_t Port() const { return server->Port(); }
};

}  // namespace benchdb
