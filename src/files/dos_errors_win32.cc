#include "files/dos_errors.h"

namespace sonda {

// On Windows the system's codes are GetLastError's: one table of them
// (windows_error_table.cc).
std::span<const ErrnoRow> ErrnoTable() { return WindowsErrorTable(); }

int DosError(int error, IoSide side) { return DosErrorOfWindowsCode(error, side); }

}  // namespace sonda
