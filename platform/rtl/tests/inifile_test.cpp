/*
 * Tests TIniFile against a temporary file mixing a byte order mark, CRLF lines, a comment,
 * duplicate and quoted keys, an over-long value and section names in varied case. A second test
 * uses a path that cannot be read.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/rtl/inifile.h"

using rtl::TIniFile;

namespace {
// Creates a uniquely named file with mkstemp and returns its name; the calling test removes it.
std::string WriteTemp(const std::string& text) {
  char name[] = "/tmp/initestXXXXXX";
  int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  return name;
}
}  // namespace

TEST(IniFile, ReadsWithDefaultsAndCaseInsensitiveNames) {
  std::string big(3000, 'x');
  std::string path = WriteTemp(
      "\xEF\xBB\xBF; venue settings\r\n"
      "[POS Setting]\r\n"
      "Port = 9090\r\n"
      "SessionTimeout=$1F\r\n"
      "ShowDialog=yes\r\n"
      "Hex=0x10\r\n"
      "Flag=5\r\n"
      "Port=1111\r\n"
      "Name=\"  quoted  \"\r\n"
      "Long=" + big + "\r\n"
      "[database setting]\r\n"
      "UserName=\r\n"
      "DataBase=/srv/pos/Бар.fdb\r\n");
  TIniFile ini(path);
  // The spaces around "=" are trimmed, and the later Port=1111 is ignored.
  EXPECT_EQ(ini.ReadInteger("pos setting", "PORT", 8077), 9090);  // first occurrence wins
  EXPECT_EQ(ini.ReadInteger("POS Setting", "SessionTimeout", 600000), 31);
  EXPECT_EQ(ini.ReadInteger("POS Setting", "Hex", 0), 16);
  // "yes" is not an integer, so ReadBool returns whichever default is passed.
  EXPECT_EQ(ini.ReadBool("POS Setting", "ShowDialog", true), true);   // not a number: default
  EXPECT_EQ(ini.ReadBool("POS Setting", "ShowDialog", false), false);
  EXPECT_EQ(ini.ReadBool("POS Setting", "Flag", false), true);
  EXPECT_EQ(ini.ReadString("POS Setting", "Name", ""), "  quoted  ");
  // The 3000-character value comes back cut to kMaxValueLength.
  EXPECT_EQ(ini.ReadString("POS Setting", "Long", "").size(), 2047u);
  // A key with an empty value still counts as present, so its default is not used.
  EXPECT_EQ(ini.ReadString("Database Setting", "UserName", "sysdba"), "");  // present but blank
  EXPECT_EQ(ini.ReadString("Database Setting", "DataBase", ""), "/srv/pos/Бар.fdb");
  EXPECT_EQ(ini.ReadString("Database Setting", "Missing", "dflt"), "dflt");
  EXPECT_TRUE(ini.SectionExists("DATABASE SETTING"));
  std::remove(path.c_str());
}

TEST(IniFile, MissingFileGivesDefaults) {
  TIniFile ini("/nonexistent/folder/server.ini");
  EXPECT_EQ(ini.ReadInteger("POS Setting", "Port", 8077), 8077);
  EXPECT_EQ(ini.ReadString("POS Setting", "POSVemlaSelvora", "selvora"), "selvora");
  EXPECT_FALSE(ini.SectionExists("POS Setting"));
}
