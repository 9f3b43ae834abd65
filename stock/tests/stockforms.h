// The stock forms on the real server with the session module and the test database: a host form
// of the test stands in for the form that opens them, a test client sends the clerk's events.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>

#include "core/mainmodule.h"
#include "core/tests/testsupport.h"
#include "platform/data/testdb.h"
#include "platform/web/session/webserver.h"
#include "platform/web/tests/testclient.h"
#include "platform/web/tests/testserver.h"

class StockFormsTest : public SessionTest {
 protected:
  using json = nlohmann::json;

  // Starts the server with `Host` as the main form, in depot `depot`, the line editor on.
  template <class Host>
  void StartServer(int depot) {
    static const std::string realDir = GetAppDir();
    depot_ = depot;
    PlaceInTestFolder();
    WriteIni(true);
    server_ = uni::test::StartFormServer<Host, TUniMainModule>(dir_ + "cgi/");
  }
  void TearDown() override {
    client_.reset();
    server_->Stop();
    server_.reset();
    SessionTest::TearDown();
  }
  // Sessions started after this read the dialog setting and the database given.
  void WriteIni(bool dialog, const std::string& database = fbdata::testdb::Path()) {
    std::ofstream(dir_ + "server.ini") << "[Database Setting]\nDataBase=" << database
                                       << "\nUserName=SYSDBA\n[POS Setting]\nPOS_IDDepot=" << depot_
                                       << "\nPOSVemlaSelvora=vemla\nShowDialog=" << (dialog ? 1 : 0) << "\n";
  }
  // A new session (its browser's user agent and width as given).
  void Connect(const std::string& agent = "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0", int width = 390) {
    client_ = std::make_unique<uni::test::TestClient>(server_->Port());
    client_->Start({}, agent, width, 844);
  }

  uni::test::TestClient& C() { return *client_; }
  // Values typed into controls, for the next request.
  json Val(std::initializer_list<std::pair<const char*, json>> values) {
    json out = json::array();
    for (const auto& [name, v] : values) out.push_back({{"id", C().IdOf(name)}, {"v", v}});
    return out;
  }
  // Enter in the search field with `text` typed.
  json Scan(const std::string& text) {
    return C().Send("keyup", C().IdOf("SearchText"), {{"key", 13}}, Val({{"SearchText", text}}));
  }
  // The control of `names` the answer puts the focus on (its id when none of them; "" when none).
  std::string Focused(const json& answer, std::initializer_list<const char*> names) {
    std::string id;
    for (const auto& o : answer["ops"])
      if (o.value("op", "") == "focus") id = o.value("id", "");
    for (const char* n : names)
      if (!id.empty() && C().IdOf(n) == id) return n;
    return id;
  }
  std::string Top() { return C().FormStack().back(); }
  // The text of the message on top ("" when none), answered with OK.
  std::string TakeDialog() {
    const json* d = C().TopDialog();
    if (!d) return {};
    const std::string text = (*d)["text"].get<std::string>();
    C().AnswerDialog(1);
    return text;
  }
  json Rows(const char* grid) { return C().Prop(grid, "rows"); }
  // A tap (or, with `kind` "disclose", the disclosure) on row `row` of a grid.
  json Tap(const char* grid, int row, const char* kind = "rowTap") {
    return C().Send(kind, C().IdOf(grid), {{"t", Rows(grid)[row]["t"]}, {"gen", C().Prop(grid, "gen")}});
  }

  int depot_ = 1;
  std::unique_ptr<uni::WebServer> server_;
  std::unique_ptr<uni::test::TestClient> client_;
  TestDb db_;
};
