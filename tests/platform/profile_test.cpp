// Private profile files: what a sequence of writes leaves in the file, and
// what reads answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/private_machine.h"
#include "ql/windows.h"
#include "win32/profile.h"

namespace {

// Opens in binary mode so that "\r\n" and "\n" stay distinct in the comparisons. A file that can't
// be opened gives an empty string.
std::string fileText(const std::string& name) {
  std::ifstream in(qltest::currentMachine().root() + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& name, const std::string& text) {
  // An ofstream makes no directories, so the root has to exist first. The temporary stream on the
  // next line closes at the end of its statement, so the text is on file before the next call
  // reads it.
  std::filesystem::create_directories(qltest::currentMachine().root());
  std::ofstream(qltest::currentMachine().root() + "/" + name, std::ios::binary) << text;
}

std::string read(const char* section, const char* key, const char* def, DWORD size = 128) {
  // Filled with 'x' rather than zeros: a terminator found by the length check below was written by
  // the call and was not there before.
  std::vector<char> buffer(size + 1, 'x');
  const DWORD n = GetPrivateProfileStringA(section, key, def, buffer.data(), size, "c:\\p.ini");
  EXPECT_EQ(n, std::string(buffer.data()).size());
  return buffer.data();
}

struct Write {
  const char* section;
  const char* key;
  const char* value;
};

TEST(PrivateProfile, WritesReplaceInPlaceAndAppend) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no file
    std::vector<Write> writes;
    const char* after;
  };
  // In the replace case "  a = 5 " becomes "A=7": the line takes the caller's spelling and loses
  // its indent but keeps its own "\n". Added lines end in "\r\n", even in a file that uses "\n".
  const Case cases[] = {
      {"new file", nullptr, {{"Settings", "A", "1"}, {"Settings", "B", "2"}},
       "[Settings]\r\nA=1\r\nB=2\r\n"},
      {"replace in place, other case, other lines kept",
       "; note\n[settings]\n  a = 5 \nB=2\n\n[Other]\nA=9\n", {{"SETTINGS", "A", "7"}},
       "; note\n[settings]\nA=7\nB=2\n\n[Other]\nA=9\n"},
      {"new key ends its section before blank lines",
       "[Settings]\r\nA=1\r\n\r\n[Other]\r\nX=1\r\n", {{"Settings", "C", "3"}},
       "[Settings]\r\nA=1\r\nC=3\r\n\r\n[Other]\r\nX=1\r\n"},
      {"new section after a file without a final line end", "[Other]\nX=1",
       {{"Settings", "A", "1"}}, "[Other]\nX=1\r\n[Settings]\r\nA=1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one path, so each begins by removing what the last one left. The result is
    // ignored because there may be no file yet.
    std::remove((qltest::currentMachine().root() + "/p.ini").c_str());
    if (c.before != nullptr) writeFile("p.ini", c.before);
    for (const Write& w : c.writes) {
      EXPECT_TRUE(WritePrivateProfileStringA(w.section, w.key, w.value, "c:\\p.ini"));
    }
    EXPECT_EQ(fileText("p.ini"), c.after);
  }
}

TEST(PrivateProfile, Reads) {
  writeFile("p.ini", "[Other]\nKey=other\n[ Settings ]\n  Key  =  spaced value  \nEmpty=\nLong=abcdefgh\n");
  EXPECT_EQ(read("settings", "KEY", "d"), "spaced value");
  // A key with nothing after "=" counts as present, so the default is not used.
  EXPECT_EQ(read("Settings", "Empty", "d"), "");
  EXPECT_EQ(read("Settings", "Missing", "  dflt "), "dflt");
  EXPECT_EQ(read("Settings", "Missing", nullptr), "");
  EXPECT_EQ(read("Nowhere", "Key", "d"), "d");
  // A size of 4 holds three characters and the terminator, so "abcdefgh" is cut to "abc" and the
  // call returns 3.
  EXPECT_EQ(read("Settings", "Long", "d", 4), "abc");
  char buffer[8] = "zz";
  EXPECT_EQ(GetPrivateProfileStringA("Settings", "Key", "d", buffer, 8, "c:\\absent.ini"), 1u);
  EXPECT_STREQ(buffer, "d");
}

TEST(PrivateProfile, RefusedPaths) {
  for (const char* path : {"d:\\p.ini", "p.ini", "c:\\..\\p.ini"}) {
    // Cleared first, so the code checked below must come from this call.
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "V", path)) << path;
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND) << path;
  }
  EXPECT_FALSE(WritePrivateProfileStringA("S", "K", nullptr, "c:\\p.ini"));
}

}  // namespace
