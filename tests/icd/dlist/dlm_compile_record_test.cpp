// The compile record holds a handler for every entry but those executed
// while compiling, and nothing else: no entry is left without a decision.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/proc_tables.h"

namespace {

// The entries executed, not recorded, while a list is compiled.
const std::set<std::string>& executed() {
  static const std::set<std::string> names = [] {
    std::set<std::string> n = {
        "DrawArraysVertices", "DrawElementsVertices", "ExecuteVertexBlock", "ArrayElementSecond",
        "glAreTexturesResident", "glColorPointer", "glDeleteLists", "glDeleteTextures", "glDisableClientState",
        "glEdgeFlagPointer", "glEnableClientState", "glEndList", "glFeedbackBuffer", "glFinish", "glFlush",
        "glGenLists", "glGenTextures", "glIndexPointer", "glInterleavedArrays", "glIsEnabled", "glIsList",
        "glIsTexture", "glNewList", "glNormalPointer", "glPixelStoref", "glPixelStorei", "glPopClientAttrib",
        "glPushClientAttrib", "glReadPixels", "glRenderMode", "glSelectBuffer", "glTexCoordPointer", "glVertexPointer",
        "glColorTableEXT", "glColorSubTableEXT", "glCopyTexSubImage3DEXT", "glGetColorTableEXT",
        "glGetColorTableParameterivEXT", "glGetColorTableParameterfvEXT", "BindListTexture"};
    // Every query: glGetBooleanv (184) to glGetTexParameteriv (212).
    for (int index = 184; index <= 212; ++index) n.insert(kOcmProcEntries[index].name);
    return n;
  }();
  return names;
}

TEST(CompileRecord, EveryEntryIsAHandlerOrExecuted) {
  for (int index = 0; index < kOcmRecordEntries; ++index) {
    const std::string name = kOcmProcEntries[index].name;
    const IcdProc handler = _qlOcm_entry(_qlDlm_compileProcs, index);
    if (executed().count(name) != 0) {
      EXPECT_EQ(handler, nullptr) << name << " is executed while compiling";
    } else {
      EXPECT_NE(handler, nullptr) << name << " has a compile handler";
      EXPECT_NE(handler, _qlOcm_entry(_qlOcm_immediateProcs, index)) << name << " is not its immediate entry";
    }
  }
}

}  // namespace
