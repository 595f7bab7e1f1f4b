// The display modes of the Talvor board: 16 slots, the first 12 valid. The
// miniport reports them (IOCTL_QL_GET_MODE_TABLE, the mode count) and the
// display driver's 2D module sets them; both go by this one table, whose
// timing indices the 2D module reads as its clock entries.
#pragma once

#include <cstddef>

#include "miniport/board_info.h"

inline constexpr std::size_t kTalvorModeSlots = 16;

// clang-format off
inline constexpr ModeRecord kTalvorModeTable[kTalvorModeSlots] = {
    {640, 480, 1280, 2048, 8, kModeValid, 0x0008, {60, 85, 120}, {0, 1, 2}},
    {800, 600, 1280, 2048, 8, kModeValid, 0x0008, {60, 85, 120}, {3, 4, 5}},
    {1024, 768, 1280, 2048, 8, kModeValid, 0x0008, {60, 75, 85, 120}, {6, 7, 8, 9}},
    {1280, 1024, 1280, 2048, 8, kModeValid, 0x0008, {60, 72, 75, 85}, {10, 11, 12, 13}},
    {1600, 1024, 1600, 2048, 8, kModeValid, 0x0008, {75}, {14}},
    {1600, 1200, 1600, 2048, 8, kModeValid, 0x0008, {60, 75}, {15, 16}},
    {640, 480, 5120, 8192, 32, kModeValid, 0x0200, {60, 85, 120}, {0, 1, 2}},
    {800, 600, 5120, 8192, 32, kModeValid, 0x0200, {60, 85, 120}, {3, 4, 5}},
    {1024, 768, 5120, 8192, 32, kModeValid, 0x0200, {60, 75, 85, 120}, {6, 7, 8, 9}},
    {1280, 1024, 5120, 8192, 32, kModeValid, 0x0200, {60, 72, 75, 85}, {10, 11, 12, 13}},
    {1600, 1024, 6400, 8192, 32, kModeValid, 0x0200, {75}, {14}},
    {1600, 1200, 6400, 8192, 32, kModeValid, 0x0200, {60, 75}, {15, 16}},
    {}, {}, {}, {},
};
// clang-format on
