/*
 * Pairs each place code with the words for the operation that fails there, and gives the table out
 * as a read-only view.
 */
#include "platform/error_places.h"

namespace sonda {
namespace {

// Rows keep the order of the enum in error_places.h; the compiler does not check this, so a new
// place needs its row added by hand. A number in parentheses is the runtime error's code, shown
// before the place.
constexpr ErrorPlaceRow kErrorPlaces[] = {
    {kPlaceConfigNumber, "reading a number of ATT.CFG (106)"},
    {kPlaceConfigRead, "reading ATT.CFG"},
    {kPlaceConfigClose, "closing ATT.CFG"},
    {kPlaceScreenImage, "memory for a saved screen (203)"},
    {kPlaceOpenMaster, "opening the master file"},
    {kPlaceOpenXref, "opening the cross-reference file"},
    {kPlaceBaseSeek, "seeking in a base file"},
    {kPlaceReadMaster, "reading a master block"},
    {kPlaceReadXref, "reading a cross-reference block"},
    {kPlaceBaseClose, "closing a base file"},
    {kPlaceFieldCount, "a field count whose directory size overflows (215)"},
    {kPlaceBlockArithmetic, "block arithmetic past 32 bits (215)"},
    {kPlaceMfnArithmetic, "MFN arithmetic past 32 bits (215)"},
    {kPlaceCreateReport, "creating the report"},
    {kPlaceWriteReport, "writing the report"},
    {kPlaceCloseReport, "closing the report"},
    {kPlaceHandleMemory, "memory for the base handle (203)"},
    {kPlaceSettleRange, "settling the range (next MFN - 1 overflows, 215)"},
    {kPlaceNextMfn, "the MFN counter passing 2147483647 (215)"},
    {kPlaceReportIsBase, "a report name that names a base file (5)"},
    {kPlaceConsoleIsBase, "standard output or standard error that is a base file (5)"},
};

}  // namespace

// The array has static storage, so the span stays valid for the whole run.
std::span<const ErrorPlaceRow> ErrorPlaceTable() { return kErrorPlaces; }

}  // namespace sonda
