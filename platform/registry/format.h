// The text form of the registry file.
//
//   QLREGISTRY 1
//   key HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\QlBrevaneKQ\Device0
//     value "PoolSize" REG_SZ "32\0"
//     value "DefaultSettings.XResolution" REG_DWORD 0x00000400
//     value "" REG_BINARY hex:01,02,ff
//     value "Odd" 0x00000042 hex:
//
// The first line names the format and its version. A key line holds the
// key's full path from its root (HKEY_LOCAL_MACHINE or HKEY_USERS), names
// separated by '\'; in a name, '%', '\', control bytes, bytes from 0x7F up and
// a space at either end of the name are written %XX. Every key has its own
// line, parents before children, subkeys in enumeration order. The value
// lines that follow a key line belong to it, in the order they were first set:
// the name as a quoted string, the type (a REG_ name or a hexadecimal number)
// and the data: a quoted string, a 32-bit number 0xXXXXXXXX (four bytes, low
// byte first) or hex: followed by comma-separated bytes. Quoted strings write
// '"' and '\' as \" and \\, NUL, newline, carriage return and tab as \0, \n,
// \r and \t, and any other byte outside printable ASCII as \xHH. Blank lines
// and lines starting with '#' are skipped; indentation is free; a line may
// end in "\r\n".
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "registry/tree.h"

namespace qlp::registry {

std::string formatTree(const Tree& tree);

struct ParseResult {
  std::unique_ptr<Tree> tree;  // null when the text is not a valid registry file
  std::size_t line = 0;        // the offending line, counted from 1
  std::string why;
};

ParseResult parseTree(std::string_view text);

}  // namespace qlp::registry
