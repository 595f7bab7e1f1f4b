// Points of the software-textured rasterizers: square blocks, and
// antialiased points as a 3 x 3 block weighted from two coverage tables.
#pragma once

#include <cstdint>

#include "dsm/dsm_fragment.h"
#include "dsm/dsm_private_context.h"
#include "icd/pcm_vertex.h"

// The pixels of one point: an n x n block from (x, y) upward, or the 3 x 3
// block of an antialiased point weighted by `coverage`.
struct DsmPointBlock {
  std::int64_t x;
  std::int64_t y;
  int size;
  const float* coverage;  // 3 rows of 3 values and an unread fourth; null unless antialiased
};
DsmPointBlock dsmPointBlock(const DsmPrivateContext& record, float x, float y);

// The coverage entry of an antialiased point at window (x, y): from the
// size-1 table for a size of 1, else from the size-2 table.
const float* dsmPointCoverage(float x, float y, int size);
const float* _qlTalvorDSM_gpTexPointCoverage(PcmVertex* vertex, INT size);

// One point (the colour from the provoking vertex under flat shading), and
// one pixel of the current point.
void dsmTexPoint(DsmPrivateContext& record, const PcmVertex& vertex, const PcmVertex& provoking);
void _qlTalvorDSM_gpTexPoint(PcmVertex* vertex, PcmVertex* provoking);
void dsmTexPointPixel(DsmPrivateContext& record, DsmFragment& fragment);
void _qlTalvorDSM_gpTexPointPixel();
