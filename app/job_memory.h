// job_memory.h: how many frames an offline render draws at once for the
// memory it may take: at most a quarter of the machine's memory, and never
// more than the system can still give. Portable.
#pragma once

#include <cstdint>
#include <string>

// What the memory allows of `jobs` workers that each take `each` bytes, on
// a machine of `total` bytes with `available` bytes still free (either 0:
// unknown, no limit from it). 0 when not even one worker fits the free
// memory. When it cuts the count, *why says so in one line.
int jobsWithinMemory(int jobs, uint64_t each, uint64_t total, uint64_t available, std::string* why);
