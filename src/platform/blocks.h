// The unit both files of a base are made of, and what one block of the
// cross-reference file holds. One name each, for every layer: the file
// layer reads in blocks, the layouts place records in them.
#pragma once

namespace sonda {

constexpr int kBlockBytes = 512;
constexpr int kXrefEntriesPerBlock = 127;  // after the block's number

}  // namespace sonda
