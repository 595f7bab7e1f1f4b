// What an installation of the driver set puts in place beyond the drivers'
// own registry values, as the install step writes it and the uninstaller
// removes it: the display tab's shell registration and the driver files on
// drive c: (below the Windows directory), the sibling driver set's files
// too, in the uninstaller's order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qltools {

// The display tab's class and its registration.
inline constexpr char CLSID_DisplayTabExtension[] = "{37935F80-FC88-11D0-A381-0060B000B2C4}";
inline constexpr char kTabHandlerName[] = "Brevane KQ CPL Extension";
inline constexpr char kTabImageFile[] = "QLBKQTAB.dll";
inline constexpr char kPropertySheetHandlersKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\Display\\shellex\\PropertySheetHandlers";
inline constexpr char kApprovedKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
inline constexpr char kClassesKey[] = "SOFTWARE\\Classes\\CLSID";

// Whether a text is a class identifier in braces ("{8-4-4-4-12}" of hex
// digits, any case).
bool IsBracedClassId(std::string_view text);

// The driver files, each below the Windows directory ("windir").
inline constexpr const char* kSiblingDriverFiles[] = {
    "/system32/qlkqcxdx.dll", "/system32/qlkqcxkx.dll", "/system32/qlkqcxnt.dll",
    "/system32/qlkqcxut.dll", "/system32/qlkqcrls.txt", "/system32/drivers/qlkqcxmp.sys",
    "/system32/qlkqctab.dll", "/system32/qlkqcdrw.dll", "/system32/qlkqctab.txt",
};
inline constexpr const char* kOwnDriverFiles[] = {
    "/system32/qlbkqxdx.dll",
    "/system32/qlbkqxkx.dll",
    "/system32/qlbkqxnt.dll",
    "/system32/qlbkqxut.dll",
    "/system32/qlbkqrls.txt",
    "/system32/drivers/qlbkqxmp.sys",
    "/system32/qlbkqtab.dll",
    "/system32/qlbkqdrw.dll",
    "/system32/qlicd.dll",
    "/Profiles/All Users/Start Menu/Programs/Startup/QlBrvIni.exe",
    "/system32/qlbkqtab.txt",
};
static_assert(std::size(kSiblingDriverFiles) == 9 && std::size(kOwnDriverFiles) == 11);

// The Windows directory as the environment names it (read into 512 bytes).
std::string WindowsDirectory();

}  // namespace qltools
