// The command classes: their op codes and the print of a command.
#include "dlist/dlm_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dlist/dlm_call_commands.h"
#include "dlist/dlm_fixed_commands.h"
#include "dlm_harness.h"

namespace {

// Checks the command class table and the text commands print. One X-macro list is expanded into
// rows, and the tests compare those rows with the op numbering, the class-name lookup and the
// alphabetical order of the state calls. The print tests fill commands by hand and compare the
// whole output, indentation included.
struct ClassRow {
  int op;
  std::string name;
};

std::vector<ClassRow> classRows() {
  return {
#define QL_TEST_CLASS_ROW(op, name) {op, #name},
      QL_DLM_COMMAND_CLASSES(QL_TEST_CLASS_ROW)
#undef QL_TEST_CLASS_ROW
  };
}

// The call's name in lower case: the class name without "Command".
std::string callOf(std::string text) {
  // The name must end in the seven letters of "Command"; a shorter one would wrap the unsigned
  // size. PolygonModeCommand becomes polygonmode.
  text.resize(text.size() - std::string("Command").size());
  // The parameter is unsigned char because tolower is undefined for negative char values.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

TEST(CommandClasses, OneClassForEveryOpFrom4To108But11) {
  const std::vector<ClassRow> rows = classRows();
  EXPECT_EQ(rows.size(), 104u);
  EXPECT_EQ(QL_DLM_COMMAND_CLASS_COUNT, 104);
  int expected = 4;
  for (const ClassRow& row : rows) {
    // Op 11 has no class, so after op 10 the expected value steps to 12. Ops 4 to 108 without 11
    // make the 104 rows.
    if (expected == 11) ++expected;
    EXPECT_EQ(row.op, expected) << row.name;
    EXPECT_EQ(_qlDlm_className(row.op), row.name);
    ++expected;
  }
  // The gap and the ops on either side of the range must give a null name.
  for (int op : {-1, 0, 1, 2, 3, 11, 109}) EXPECT_EQ(_qlDlm_className(op), nullptr) << op;
}

// Ops 36 to 107 follow the names of their calls without regard to case, but
// for glPolygonOffset (87), which comes before glPolygonMode (88).
TEST(CommandClasses, TheStateClassesFollowTheirCallsAlphabetically) {
  std::vector<ClassRow> state;
  for (const ClassRow& row : classRows()) {
    if (row.op >= 36 && row.op <= 107) state.push_back(row);
  }
  ASSERT_EQ(state.size(), 72u);
  for (std::size_t index = 1; index < state.size(); ++index) {
    const ClassRow& before = state[index - 1];
    const ClassRow& after = state[index];
    const bool departure = before.name == "PolygonOffsetCommand" && after.name == "PolygonModeCommand";
    // The one departure must really be out of order: polygonoffset is not less than polygonmode,
    // so the comparison has to be false there and true for every other pair.
    EXPECT_EQ(callOf(before.name) < callOf(after.name), !departure) << before.name << " " << after.name;
  }
}

// Op 3 counts as owning data although the name lookup has no class for it.
TEST(CommandClasses, OnlyOps3To10OwnData) {
  for (int op = 0; op <= 110; ++op) EXPECT_EQ(_qlDlm_ownsData(op), op >= 3 && op <= 10) << op;
}

using dlmtest::hex;

TEST(CommandPrint, EveryFormatAtItsIndent) {
  AccumCommand accum;
  // This sets the class's own op field, which hides the base's; the print therefore shows 36 in
  // the Command part and 0x100 below it.
  accum.op = GL_ACCUM;
  accum.value = 0.5f;
  LoadIdentityCommand identity;
  SetErrorCommand error(GL_INVALID_ENUM);
  TranslatefCommand translate;
  translate.x = 1.0f;
  translate.y = -2.5f;
  translate.z = 1e10f;
  ListBaseCommand base;
  base.base = 0xFFFFFFFF;
  CallListCommand call;
  call.list = 7;
  const GLuint names[2] = {1, 2};
  CallListsCommand calls;
  calls.n = -1;
  calls.type = GL_INT;
  calls.lists = names;

  struct Case {
    const char* what;
    // A reference keeps the real class, so the derived print runs.
    Command& command;
    const char* indent;
    std::string text;
  };
  const Case cases[] = {
      {"two fields, enum and real (the documented example)", accum, "",
       "AccumCommand\n{\n    Command\n    {\n        op = 36\n    }\n    op = 0x100;\n    value = 0.5;\n}\n"},
      {"no fields, two blanks in", identity, "  ",
       "  LoadIdentityCommand\n  {\n      Command\n      {\n          op = 76\n      }\n  }\n"},
      {"an error code", error, "",
       "SetErrorCommand\n{\n    Command\n    {\n        op = 108\n    }\n    code = 0x500;\n}\n"},
      {"reals", translate, "",
       "TranslatefCommand\n{\n    Command\n    {\n        op = 106\n    }\n    x = 1;\n    y = -2.5;\n    z = 1e+10;\n}\n"},
      {"an unsigned name", base, "",
       "ListBaseCommand\n{\n    Command\n    {\n        op = 75\n    }\n    base = 4294967295;\n}\n"},
      {"a list", call, "\t",
       "\tCallListCommand\n\t{\n\t    Command\n\t    {\n\t        op = 40\n\t    }\n\t    list = 7;\n\t}\n"},
      {"a signed count, an enum and data by its address", calls, "",
       "CallListsCommand\n{\n    Command\n    {\n        op = 13\n    }\n    n = -1;\n    type = 0x1404;\n    lists = *0x" +
           hex(names) + ";\n}\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(dlmtest::printedText(c.command, c.indent), c.text) << c.what;
}

TEST(CommandPrint, TheBasePartAlone) {
  TranslatefCommand translate;
  char indent[16] = "  ";
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  // The qualified call bypasses the override, so x, y and z are not printed.
  translate.Command::print(out, indent);
  // Closing the stream makes text and size final, so it comes before they are read.
  std::fclose(out);
  EXPECT_EQ(std::string(text, size), "  Command\n  {\n      op = 106\n  }\n");
  // The buffer open_memstream allocated belongs to the caller.
  std::free(text);
}

}  // namespace
