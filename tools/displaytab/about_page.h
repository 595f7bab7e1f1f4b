// The About page (release notes, texture hardware, the board's banner, the
// display driver's version) and the system-information report.
#pragma once

#include <optional>
#include <string>

#include "classlib/dialogs.h"

namespace qltab {

// The report file and the command that shows it.
inline constexpr char kReportFile[] = "c:\\temp\\system_info.txt";

// The display driver's version resource: missing (nullopt), or present with
// its ProductVersion or without (an empty optional inside).
std::optional<std::optional<std::string>> ReadDriverVersion();

// The report's text as the machine stands.
std::string SystemInfoReport();
// Writes the report and shows it in Notepad; a file that cannot be created
// is named in a message box instead.
void WriteSystemInfoReport(CWnd* owner);

// A report label padded with ':' and spaces to 35 characters.
std::string PaddedLabel(const std::string& label);

class CReleaseNotes : public CPropertyPage {
 public:
  CReleaseNotes();
  int OnCreate() override;
  // -1 (accepted by the sheet, the base class skipped) when the driver's
  // version resource cannot be read.
  BOOL OnSetActive() override;

 private:
  bool m_firstActivation = false;
};

}  // namespace qltab
