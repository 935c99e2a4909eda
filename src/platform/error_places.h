// The places of sonda's runtime errors: which operation failed, as
// "Runtime error NNN at MMMM:OOOO." shows it, the module in the high 16
// bits and the operation in the low 16. One table: the code that ends the
// program names its place from it, and the README's table of places is
// checked against it.
#pragma once

#include <cstdint>
#include <span>

namespace sonda {

constexpr uint32_t Place(uint16_t module, uint16_t operation) {
  return (uint32_t(module) << 16) | operation;
}

enum : uint16_t {
  kModulePlatform = 0x0001,
  kModuleConsole = 0x0002,
  kModuleScreen = 0x0003,
  kModuleBanner = 0x0004,
  kModuleBase = 0x0005,
  kModuleRun = 0x0006,
};

enum : uint32_t {
  // The colours' file and the screen images.
  kPlaceConfigNumber = Place(kModuleScreen, 1),  // a token of ATT.CFG that is not a number
  kPlaceConfigRead = Place(kModuleScreen, 2),
  kPlaceConfigClose = Place(kModuleScreen, 3),
  kPlaceScreenImage = Place(kModuleScreen, 4),  // memory for a saved screen
  // Master file access.
  kPlaceOpenMaster = Place(kModuleBase, 1),
  kPlaceOpenXref = Place(kModuleBase, 2),
  kPlaceBaseSeek = Place(kModuleBase, 3),
  kPlaceReadMaster = Place(kModuleBase, 4),
  kPlaceReadXref = Place(kModuleBase, 5),
  kPlaceBaseClose = Place(kModuleBase, 6),
  kPlaceFieldCount = Place(kModuleBase, 7),       // 6 * field_count + 18 leaves 16 bits
  kPlaceBlockArithmetic = Place(kModuleBase, 8),  // a block number leaves 32 bits
  kPlaceMfnArithmetic = Place(kModuleBase, 9),    // an MFN computation leaves 32 bits
  // The check run.
  kPlaceCreateReport = Place(kModuleRun, 1),
  kPlaceWriteReport = Place(kModuleRun, 2),
  kPlaceCloseReport = Place(kModuleRun, 3),
  kPlaceHandleMemory = Place(kModuleRun, 4),  // memory for the base handle
  kPlaceSettleRange = Place(kModuleRun, 5),
  kPlaceNextMfn = Place(kModuleRun, 6),
  kPlaceReportIsBase = Place(kModuleRun, 7),
  kPlaceConsoleIsBase = Place(kModuleRun, 8),
};

// One row: the place and the operation that fails there, in the README's
// words.
struct ErrorPlaceRow {
  uint32_t place;
  const char* operation;
};

// Every place, in order.
std::span<const ErrorPlaceRow> ErrorPlaceTable();

}  // namespace sonda
