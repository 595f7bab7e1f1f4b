// The self-check of the rasterizer selection, the flag printers it uses and
// the diagnostics slot that asks for it (or for a checksum of the GL state).
#pragma once

#include <cstdio>
#include <span>

#include "core/selection_words.h"
#include "dsm/dsm_private_context.h"

// The names of the set bits of a word, one "    NAME\n" each, in ascending
// bit order; bits without a name print nothing.
void dsmPrintFlags(std::FILE* out, std::span<const DsmBitName> names, DWORD word);
// The printers of the four words, on standard output.
void _qlTalvorDSM_printRemf(DWORD word);
void _qlTalvorDSM_printRmmf(DWORD word);
void _qlTalvorDSM_printVdf(DWORD word);
void _qlTalvorDSM_printBfd(DWORD word);

// Walks every combination of the bits the copies test and prints, for each
// primitive from GL_LINES to GL_POLYGON, every combination no copy accepts;
// when there is none, says so.
void dsmVerifyRasterizerSelection(std::FILE* out, std::span<const DsmCandidateCopy> copies);
// The check over the current context's copies, on standard output.
void _qlTalvorDSM_verifyRasterizerSelection();

// The diagnostics slot: type 1 runs the check; type 2 with at least 12 bytes
// at `out` writes the GL state record's first word, its word 4006 and the
// wrapping sum of its words 0 to 4005. Anything else does nothing.
void _qlTalvorDSM_diagnostics(INT type, INT size, DWORD* out);
