// Choosing the viewport's pixel format and reading the extension string.
#pragma once

#include <ql/windows.h>

#include <functional>
#include <optional>

namespace qlgfx {

// The score of a format, or nothing when it is no candidate (window, OpenGL,
// double-buffered RGBA with more than 15 depth and at least 15 colour bits).
std::optional<int> scorePixelFormat(const PIXELFORMATDESCRIPTOR& pfd);

// Describes format `index` (1-based) into the descriptor; false when it fails.
using DescribeFormat = std::function<bool(int index, PIXELFORMATDESCRIPTOR& pfd)>;

// The first of the best-scoring candidates among formats 1..count (1 when
// none is a candidate); a format that cannot be described is skipped.
int choosePixelFormat(int count, const DescribeFormat& describe);

// Gives the DC's window the process's pixel format, choosing it among the
// display's formats the first time; answers the chosen format's flags.
DWORD SetDCPixelFormat(HDC dc);

// 1 when `name` occurs anywhere in `extensions`, else 0 (0 for NULL).
int HasGlExtension(const char* extensions, const char* name);

}  // namespace qlgfx
