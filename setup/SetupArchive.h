#pragma once
// The files a setup program carries after its own bytes (layout in FORMAT.md): written by
// the packing tool at build time, read by the setup program from its own file. Throws
// std::runtime_error for a file that cannot be read or written, or a damaged payload.
#include <string>
#include <vector>

namespace setup {

struct TPackedFile {
  std::string Name;   // no folder
  std::string Bytes;
};

// Writes Program's bytes followed by Files to Output (mode 0755).
void WriteSetupFile(const std::string& Output, const std::string& Program, const std::vector<TPackedFile>& Files);
// The files packed after the program in File; empty when it carries none.
std::vector<TPackedFile> ReadPackedFiles(const std::string& File);

}  // namespace setup
