// The memory a run may fill with its matrices, known before it allocates
// them: a run that will not fit ends with the figure and the limit instead
// of being killed for memory part of the way through.
//
// The limit is the environment's SURFCOEF_MEMORY_LIMIT when it holds a
// positive number of bytes (with an optional suffix K, M or G, powers of
// 1024): a batch job's share of a node, or a low figure that shows the
// refusal on a small model. Otherwise it is what the kernel counts as
// available without swapping (MemAvailable of /proc/meminfo), or where
// that is unknown the free physical pages.
#ifndef SURFCOEF_COMPRESSION_MEMORY_LIMIT_H
#define SURFCOEF_COMPRESSION_MEMORY_LIMIT_H

#include <cstdint>
#include <string>

int64_t availableMemory();

// bytes to three digits in GB, MB or kB (powers of 1000): "7.55 GB",
// "127 kB".
std::string memoryText(int64_t bytes);

#endif
