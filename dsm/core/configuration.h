// The module's configuration values: the OpenGL settings of the registry
// (the user's key first, then the machine's), read through the kernel. A
// truth value counts only as the exact text "TRUE" or "FALSE"; a number is
// decimal text.
//
// Every read fills storage of its own caller, so reads on two threads never
// share a buffer; the text is always NUL-terminated within the buffer.
#pragma once

#include "escape/ogl_cmd.h"
#include "win32/types.h"

struct DsmConfigValue {
  bool found;
  char text[QL_CONFIG_VALUE_BUFFER];  // "" when not found
};

// Reads the named value on the current record's device context.
DsmConfigValue _qlTalvorDSM_getConfigValue(const char* name);

// True when the value is exactly "TRUE" (a value that is absent, or any
// other text, is not).
bool _qlTalvorDSM_isConfigTrue(const char* name);
// True when the value is exactly "FALSE".
bool dsmIsConfigFalse(const char* name);

// Decimal text: leading white space and one optional sign, then the digits
// up to the first other character; text without digits is 0. The value
// saturates at the 32-bit range.
INT dsmParseDecimal(const char* text);

// The decimal value of the named setting, or `absent` when it does not
// exist.
INT dsmConfigNumber(const char* name, INT absent);
