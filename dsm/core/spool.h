// The primitive spool: the lines a frame grab writes, appended to
// "c:/temp/spool.txt" one at a time (the file is opened and closed around
// each line). A line that cannot be written is dropped.
//
// The file is reached through the path mapper, opened for appending only,
// never through a symbolic link, and created readable and writable by its
// owner alone.
#pragma once

// The Windows path of the spool file.
inline constexpr const char* QL_DSM_SPOOL_PATH = "c:/temp/spool.txt";

// Appends the text as it is.
void _qlTalvorDSM_spoolText(const char* text);
// Appends one line formatted from `format` (a printf format of the module's
// own) with one, three or four values (single-precision values, formatted
// as doubles).
void _qlTalvorDSM_spoolLine1(const char* format, float a);
void _qlTalvorDSM_spoolLine3(const char* format, float a, float b, float c);
void _qlTalvorDSM_spoolLine4(const char* format, float a, float b, float c, float d);
