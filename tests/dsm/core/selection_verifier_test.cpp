// The selection verifier over the context's candidate copies (the expected
// text of the real list is kept beside this test), the flag printers, and
// the diagnostics slot's checksum of the GL state record.
#include "core/selection_verifier.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/rasterizer_selection.h"
#include "dsm_harness.h"

namespace {

std::string expectedText() {
  std::ifstream file(QL_DSM_TEST_DIR "/core/selection_verifier_expected.txt", std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// What the verifier prints for these copies.
std::string verify(std::span<const DsmCandidateCopy> copies) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  dsmVerifyRasterizerSelection(out, copies);
  std::fclose(out);
  std::string result(text, size);
  std::free(text);
  return result;
}

using VerifierTest = dsmtest::DsmTest;

// Through the diagnostics slot, over the copies the first make-current
// builds: the 300 warning blocks of the real list, and no congratulations.
TEST_F(VerifierTest, RealListWarnsOfEveryUncoveredState) {
  const std::string expected = expectedText();
  ASSERT_FALSE(expected.empty());
  _qlTalvorDSM_copyCandidates();
  testing::internal::CaptureStdout();
  _qlTalvorDSM_diagnostics(1, 0, nullptr);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, expected);
  EXPECT_EQ(printed.find("CONGRATULATIONS"), std::string::npos);
}

// A list that covers every state it tests congratulates, and nothing else.
TEST_F(VerifierTest, CoveringListCongratulates) {
  DsmCandidateCopy copies[QL_RASTERIZER_CANDIDATES];
  for (int k = 0; k < QL_RASTERIZER_CANDIDATES; ++k) copies[k] = dsmCopyOf(dsmCandidateList()[k].candidate);
  // The last candidate draws every primitive in every state.
  copies[QL_RASTERIZER_CANDIDATES - 1] = DsmCandidateCopy{0x3FF, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, BID_SLOW, 0};
  EXPECT_EQ(verify(copies),
            "Verifying the integrity of the rasterizer selection state\n"
            "CONGRATULATIONS: A rasterizer will be choosen for all possible states.\n");
  // Without it, GL_TRIANGLES in software texturing with both polygon modes
  // is among the states left uncovered.
  copies[QL_RASTERIZER_CANDIDATES - 1].primitiveMask = 0x1;
  EXPECT_NE(verify(copies).find("WARNING: The following state results in no rasterizer being selected:\n"
                                "    Class      : GL_TRIANGLES\n"
                                "    BFD_POLYGON_MODE_POINT\n"
                                "    BFD_POLYGON_MODE_LINE\n"
                                "    BFD_NO_HW_TEXTURE\n"),
            std::string::npos);
}

TEST_F(VerifierTest, FlagPrinters) {
  struct Row {
    void (*printer)(DWORD);
    DWORD word;
    const char* text;
  };
  const Row rows[] = {
      {_qlTalvorDSM_printBfd, 0x38, "    BFD_NO_HW_TEXTURE\n"},
      {_qlTalvorDSM_printBfd, 0xFFFFFFC7,
       "    BFD_POLYGON_MODE_POINT\n    BFD_POLYGON_MODE_LINE\n    BFD_DO_NOT_BID\n    BFD_ALWAYS_THE_LAST_ENTRY\n"},
      {_qlTalvorDSM_printRemf, 0x70000001, "    REMF_ALPHA_TEST\n    REMF_ALWAYS_THE_LAST_ENTRY\n"},
      {_qlTalvorDSM_printRemf, 0x8000000, "    REMF_OCCLUSION\n"},
      {_qlTalvorDSM_printRmmf, 0xC0800001, "    RMMF_COLOR_MASK\n    RMMF_COLOR_RGBA\n"},
      {_qlTalvorDSM_printRmmf, 0x20000000, "    RMMF_ALWAYS_THE_LAST_ENTRY\n"},
      {_qlTalvorDSM_printVdf, 0x140, "    VDF_EDGE_FLAG_PER_VERTEX\n"},
      {_qlTalvorDSM_printVdf, 0x81, "    VDF_TEXTURE_PER_VERTEX\n    VDF_ALWAYS_THE_LAST_ENTRY\n"},
      {_qlTalvorDSM_printVdf, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.word);
    testing::internal::CaptureStdout();
    row.printer(row.word);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), row.text);
  }
}

// Type 2 writes the first word of the GL state record, its word 4006 and the
// wrapping sum of its words 0 to 4005, only into a buffer of 12 bytes or
// more; other types write nothing.
TEST_F(VerifierTest, StateChecksum) {
  const DWORD words[][2] = {{0, 5}, {1, 0xFFFFFFFF}, {2, 2}, {4005, 7}, {4006, 0xABCD}, {4007, 100}};
  for (const auto& [index, value] : words) {
    std::memcpy(reinterpret_cast<unsigned char*>(&context.ogl) + index * sizeof value, &value, sizeof value);
  }
  struct Row {
    INT type;
    INT size;
    bool written;
  };
  const Row rows[] = {{2, 12, true}, {2, 16, true}, {2, 8, false}, {2, -12, false}, {3, 12, false}, {0, 12, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.type << " " << row.size);
    DWORD out[4] = {0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE};
    _qlTalvorDSM_diagnostics(row.type, row.size, out);
    if (row.written) {
      EXPECT_EQ(out[0], 5u);
      EXPECT_EQ(out[1], 0xABCDu);
      EXPECT_EQ(out[2], 13u);  // 5 + 0xFFFFFFFF + 2 + 7, modulo 2^32
    } else {
      EXPECT_EQ(out[0], 0xEEEEEEEEu);
      EXPECT_EQ(out[1], 0xEEEEEEEEu);
      EXPECT_EQ(out[2], 0xEEEEEEEEu);
    }
    EXPECT_EQ(out[3], 0xEEEEEEEEu);
  }
}

}  // namespace
