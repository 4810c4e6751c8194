#pragma once
// What the machine allows a backup or restore of a given size, measured on the cores and the
// disk the run uses, so that each row can say how close it comes:
//   - the durable write of a number of bytes into a folder (direct I/O where the file system
//     takes it, 4 MB blocks, one flush at the end) and the read of them back;
//   - the coder's one-thread time on the bytes of a set of files, coding and decoding chunk
//     by chunk as a backup file holds them, with the mode a job uses by default.
// Called on the bench's one thread; every figure is a wall-clock time in seconds.
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct TDiskTimes {
  double Write = 0;  // the bytes written and flushed
  double Read = 0;   // the same bytes read back
  bool Direct = false;  // the folder took direct I/O (a file system in memory does not)
};

// Writes Bytes into a file of its own in Folder, flushes it, reads it back and removes it.
// Throws std::runtime_error naming the cause when the file cannot be written or read.
TDiskTimes MeasureDisk(const std::string& Folder, std::uint64_t Bytes);

struct TCoderTimes {
  double Code = 0;    // every chunk coded, one after the other, on this thread
  double Decode = 0;  // every chunk decoded again
};

// The files' bytes, block by block of Mode's block size, through the chunk coder on the
// calling thread. Throws std::runtime_error when a file cannot be read or a chunk fails.
TCoderTimes MeasureCoder(const std::vector<std::string>& Files, int Mode);

}  // namespace bench
