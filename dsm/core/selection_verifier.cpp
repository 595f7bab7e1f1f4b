// The selection verifier, the flag printers and the diagnostics slot.
#include "core/selection_verifier.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/dsm_current.h"
#include "icd/icd_context.h"
#include "icd/ogl_context.h"

namespace {

// The GL state record's words the checksum reads.
constexpr std::size_t kChecksumWords = 4006;
// An index, not a count: the sum covers words 0 to 4005, and this word just past them is reported
// separately.
constexpr std::size_t kLastWord = 4006;
// Room for the three DWORDs the checksum request stores.
constexpr INT kChecksumBytes = 12;
static_assert(sizeof(OglContext) >= (kLastWord + 1) * sizeof(DWORD), "the checksum reads within the record");

constexpr INT kVerify = 1;
constexpr INT kChecksum = 2;

// The first and the last primitive checked: GL_LINES to GL_POLYGON.
constexpr int kFirstChecked = 1;
// Also an index into QL_PRIMITIVE_NAMES, so it has to stay below QL_RASTER_PRIMITIVES.
constexpr int kLastChecked = 9;

// One selection word as the check walks it.
struct WordWalk {
  // These members select which of the four words is walked, so that the same code serves them all.
  DWORD DsmCandidateCopy::*value;
  DWORD DsmCandidateCopy::*mask;
  std::vector<DWORD> varying;  // ascending

  // The word's value for combination k.
  DWORD combination(std::uint64_t k) const {
    // Bit j of k decides whether varying[j] is set. With varying {0x1, 0x2, 0x8}, k = 5 gives 0x9.
    DWORD word = 0;
    for (std::size_t j = 0; j < varying.size(); ++j) {
      if (((k >> j) & 1) != 0) word |= varying[j];
    }
    return word;
  }
  // With no varying bits this is 1, so the nested walk still visits the word once, as 0. The
  // 64-bit type holds the count even if all 32 bits vary.
  std::uint64_t combinations() const { return std::uint64_t{1} << varying.size(); }
};

// The bits of a word that some copy tests and not every copy requires set.
void findVarying(WordWalk& walk, std::span<const DsmCandidateCopy> copies) {
  // Both start with all bits set and lose bits copy by copy: untested those that a copy's mask
  // contains, required those that a copy's value lacks. For the bid flags of the candidate list
  // this leaves 0x1, 0x2, 0x8, 0x10 and 0x20.
  DWORD untested = 0xFFFFFFFFu;
  DWORD required = 0xFFFFFFFFu;
  for (const DsmCandidateCopy& copy : copies) {
    untested &= ~(copy.*walk.mask);
    required &= copy.*walk.value;
  }
  const DWORD varying = ~(untested | required);
  for (int bit = 0; bit < 32; ++bit) {
    if ((varying & (DWORD{1} << bit)) != 0) walk.varying.push_back(DWORD{1} << bit);
  }
}

// Uses the same word tests as the selection, but stops at the first match, because the question is
// whether there is a winner and not which. The four words share one type, so the compiler won't
// notice swapped arguments.
bool accepted(std::span<const DsmCandidateCopy> copies, int primitive, DWORD rmmf, DWORD remf, DWORD vdf, DWORD bfd) {
  for (const DsmCandidateCopy& c : copies) {
    if (((c.primitiveMask >> primitive) & 1) != 0 && (rmmf & c.rmmfMask) == c.rmmfValue &&
        (remf & c.remfMask) == c.remfValue && (vdf & c.vdfMask) == c.vdfValue && (bfd & c.bfdMask) == c.bfdValue) {
      return true;
    }
  }
  return false;
}

}  // namespace

void dsmPrintFlags(std::FILE* out, std::span<const DsmBitName> names, DWORD word) {
  // Clearing each bit once it is handled ends the loop after the highest set bit, before the shift
  // can push the probe bit out.
  for (DWORD bit = 1; word != 0; bit <<= 1) {
    if ((word & bit) == 0) continue;
    word &= ~bit;
    for (const DsmBitName& name : names) {
      if (name.bit == bit && name.name != nullptr) std::fprintf(out, "    %s\n", name.name);
    }
  }
}

void _qlTalvorDSM_printRemf(DWORD word) { dsmPrintFlags(stdout, QL_REMF_NAMES, word); }
void _qlTalvorDSM_printRmmf(DWORD word) { dsmPrintFlags(stdout, QL_RMMF_NAMES, word); }
void _qlTalvorDSM_printVdf(DWORD word) { dsmPrintFlags(stdout, QL_VDF_NAMES, word); }
// The software-geometry and tiled-texture bits have null names, so 0x12 prints only
// BFD_POLYGON_MODE_LINE.
void _qlTalvorDSM_printBfd(DWORD word) { dsmPrintFlags(stdout, QL_BFD_NAMES, word); }

void dsmVerifyRasterizerSelection(std::FILE* out, std::span<const DsmCandidateCopy> copies) {
  std::fputs("Verifying the integrity of the rasterizer selection state\n", out);
  bool ok = true;
  WordWalk rmmf{&DsmCandidateCopy::rmmfValue, &DsmCandidateCopy::rmmfMask, {}};
  WordWalk remf{&DsmCandidateCopy::remfValue, &DsmCandidateCopy::remfMask, {}};
  WordWalk vdf{&DsmCandidateCopy::vdfValue, &DsmCandidateCopy::vdfMask, {}};
  WordWalk bfd{&DsmCandidateCopy::bfdValue, &DsmCandidateCopy::bfdMask, {}};
  for (WordWalk* walk : {&rmmf, &remf, &vdf, &bfd}) findVarying(*walk, copies);

  // The cost is the product of the four counts, and each newly tested bit doubles it. For the
  // candidate list that is 2 * 1 * 2 * 32 = 128 states, each tried for nine primitives.
  for (std::uint64_t a = 0; a < rmmf.combinations(); ++a) {
    const DWORD rmmfWord = rmmf.combination(a);
    for (std::uint64_t b = 0; b < remf.combinations(); ++b) {
      const DWORD remfWord = remf.combination(b);
      for (std::uint64_t c = 0; c < vdf.combinations(); ++c) {
        const DWORD vdfWord = vdf.combination(c);
        // One walk serves both faces, since front and back flags meet the same masks. Bits are
        // combined freely, so point and line mode also occur together, a state no GL_TRIANGLES row
        // accepts.
        for (std::uint64_t d = 0; d < bfd.combinations(); ++d) {
          const DWORD bfdWord = bfd.combination(d);
          for (int p = kFirstChecked; p <= kLastChecked; ++p) {
            if (accepted(copies, p, rmmfWord, remfWord, vdfWord, bfdWord)) continue;
            ok = false;
            std::fputs("WARNING: The following state results in no rasterizer being selected:\n", out);
            std::fprintf(out, "    Class      : %s\n", QL_PRIMITIVE_NAMES[p]);
            dsmPrintFlags(out, QL_RMMF_NAMES, rmmfWord);
            dsmPrintFlags(out, QL_REMF_NAMES, remfWord);
            dsmPrintFlags(out, QL_VDF_NAMES, vdfWord);
            // States that differ only in unnamed bid-flag bits print identical warnings.
            dsmPrintFlags(out, QL_BFD_NAMES, bfdWord);
          }
        }
      }
    }
  }
  if (ok) std::fputs("CONGRATULATIONS: A rasterizer will be choosen for all possible states.\n", out);
}

void _qlTalvorDSM_verifyRasterizerSelection() {
  const DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  // Checks the copies in the context, which is what selection uses, so they must have been made
  // first.
  dsmVerifyRasterizerSelection(stdout, record->candidates);
}

void _qlTalvorDSM_diagnostics(INT type, INT size, DWORD* out) {
  if (type == kVerify) {
    _qlTalvorDSM_verifyRasterizerSelection();
    return;
  }
  // Every early return leaves out untouched, so a caller can't tell a refused request from the
  // buffer alone.
  if (type != kChecksum || size < kChecksumBytes || out == nullptr) return;
  IcdContext* context = _qlTalvorDSM_currentContext();
  if (context == nullptr || context->ogl == nullptr) return;
  const auto* bytes = reinterpret_cast<const unsigned char*>(context->ogl);
  auto word = [bytes](std::size_t index) {
    DWORD value;
    // Copying the bytes reads the structure as plain words without breaking the aliasing rules.
    std::memcpy(&value, bytes + index * sizeof value, sizeof value);
    return value;
  };
  DWORD sum = 0;
  // DWORD is unsigned, so overflow wraps modulo 2^32.
  for (std::size_t i = 0; i < kChecksumWords; ++i) sum += word(i);
  out[0] = word(0);
  out[1] = word(kLastWord);
  out[2] = sum;
}
