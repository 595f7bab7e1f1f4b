// Control of the registry store behind the Reg* calls.
//
// The store is one file (QL_REGISTRY, default "<QL_ROOT>/registry.qlr"),
// re-read whenever another process has replaced it and written atomically
// (temporary file, flushed to disk, then rename, then the directory flushed)
// under a file lock, so what one program writes the next one reads, and a
// writer stopped at any point leaves the old file or the new one whole. HKEY_CURRENT_USER is HKEY_USERS\<current user>;
// HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
// A file that cannot be parsed makes every call fail with ERROR_BADDB and is
// never overwritten; the reason is printed once on standard error.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "qlp/export.h"

namespace qlp {

// The file in use; empty selects the default again.
QLP_API void setRegistryFile(std::string_view path);
QLP_API std::string registryFile();

// The user HKEY_CURRENT_USER belongs to (default: QL_USER, else "User").
QLP_API void setCurrentUser(std::string_view name);
QLP_API std::string currentUser();

// Why the store is unusable, or empty when it is fine.
QLP_API std::string registryError();

// Called at every write of the file once the new file is written and
// flushed, before it replaces the old one (tests stop a writer there); an
// empty function removes it.
QLP_API void setRegistryCommitHook(std::function<void()> hook);

}  // namespace qlp
