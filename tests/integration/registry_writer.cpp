// A tool that writes registry values in a loop, for the tests of the
// registry file under several writers: the values "<prefix>0" to
// "<prefix><count - 1>" (REG_DWORD, each its index) under
// HKEY_LOCAL_MACHINE\SOFTWARE\QlRegistryLoad, one write each. With
// --die-at N the program kills itself in its Nth write (from 1), after the
// new file was written and before it replaced the old one.
//
//   registry_writer PREFIX COUNT [--die-at N]
//
// Exits 0 when every value was written, 1 naming the one that was not.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qlp/registry.h"
#include "win32/advapi32.h"

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--die-at") == 0)) {
    std::fprintf(stderr, "usage: registry_writer PREFIX COUNT [--die-at N]\n");
    return 2;
  }
  const std::string prefix = argv[1];
  const long count = std::atol(argv[2]);
  static long dieAt = argc == 5 ? std::atol(argv[4]) : 0;
  static long commits = 0;
  if (dieAt > 0) {
    qlp::setRegistryCommitHook([] {
      if (++commits == dieAt) ::kill(::getpid(), SIGKILL);
    });
  }
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QlRegistryLoad", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    std::fprintf(stderr, "registry_writer: cannot open the key: %s\n", qlp::registryError().c_str());
    return 1;
  }
  for (long i = 0; i < count; ++i) {
    const DWORD value = static_cast<DWORD>(i);
    const std::string name = prefix + std::to_string(i);
    if (RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) !=
        ERROR_SUCCESS) {
      std::fprintf(stderr, "registry_writer: cannot write %s: %s\n", name.c_str(), qlp::registryError().c_str());
      return 1;
    }
  }
  RegCloseKey(key);
  return 0;
}
