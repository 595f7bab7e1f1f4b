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

// Keeps the registry file to this process until releaseRegistry() (or the
// process ends): its lock is taken once, exclusively, and kept, so no other
// process reads or writes the file meanwhile, and the calls use the copy in
// memory without looking at the file again. Writes still reach the file at
// once. For a program that owns a machine of its own and reads the registry
// many thousand times a second. False, holding nothing, when the file's
// place cannot be written.
QLP_API bool holdRegistry();
QLP_API void releaseRegistry();
// As holdRegistry(), and the writes change the copy in memory alone until
// the hold ends, when the file receives the registry as it then is: for a
// program whose machine is its own, which no other program reads while it
// runs, and which writes the registry as often as it reads it.
QLP_API bool holdRegistryInMemory();

// Keeps a copy of the whole registry as it is now, and puts that copy back
// (as a write of every key), without the text of the file in between: for a
// program that undoes what a run of calls wrote. False when the registry
// cannot be used, or when there is no copy to put back.
QLP_API bool keepRegistryCopy();
QLP_API bool restoreRegistryCopy();

// The whole registry as the file's text, empty when the file cannot be
// used; and the whole registry replaced by such a text, written as any
// change is (false, nothing changed, when the text is no registry file or
// the write fails).
QLP_API std::string registryText();
QLP_API bool replaceRegistry(std::string_view text);

// Called at every write of the file once the new file is written and
// flushed, before it replaces the old one (tests stop a writer there); an
// empty function removes it.
QLP_API void setRegistryCommitHook(std::function<void()> hook);

}  // namespace qlp
