// The real server on loopback with the real forms and session module, on the test database (or
// another one), each test in a folder of its own with its settings file and its log.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/forms/login.h"
#include "core/forms/mainmenu.h"
#include "core/forms/tests/waiterserver.h"
#include "core/tests/testsupport.h"
#include "platform/data/testdb.h"
#include "platform/web/tests/testclient.h"

class WaiterServerTest : public SessionTest {
 protected:
  using json = nlohmann::json;
  using TestClient = uni::test::TestClient;

  void SetUp() override { StartServer<TMainmForm>(); }
  void TearDown() override {
    server_->Stop();
    server_.reset();
    SessionTest::TearDown();
  }
  // The main form class is the product's main menu unless a test brings one derived from it.
  template <class MainForm>
  void StartServer() {
    static const std::string realDir = GetAppDir();
    PlaceInTestFolder();
    std::filesystem::copy(realDir + "images", dir_ + "images", std::filesystem::copy_options::recursive |
                                                                  std::filesystem::copy_options::skip_existing);
    // Failed logins of earlier tests must not slow this one's.
    ResetLoginThrottle();
    WriteIni("");
    server_ = StartWaiterServer<MainForm>(dir_);
  }
  // The settings file: the lines of section "POS Setting" given, on the test database unless
  // another one is named.
  void WriteIni(const std::string& pos, const std::string& database = fbdata::testdb::Path()) {
    std::ofstream(dir_ + "server.ini") << "[Database Setting]\nDataBase=" << database
                                       << "\nUserName=SYSDBA\n[POS Setting]\n" << pos << "POS_IDDepot=1\n";
  }
  // Types a password and taps the login button.
  json Login(TestClient& c, const std::string& password) {
    return c.Send("click", c.IdOf("BLogin"), json::object(),
                  json::array({{{"id", c.IdOf("mPassword")}, {"v", password}}}));
  }
  std::string DialogText(TestClient& c) {
    const json* d = c.TopDialog();
    return d ? (*d)["text"].get<std::string>() : std::string();
  }
  std::unique_ptr<uni::WebServer> server_;
};
