#include "setup/SetupArchive.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace setup {

namespace {

constexpr char kMagic[8] = {'A', 'K', 'S', 'E', 'T', 'U', 'P', '1'};
constexpr std::size_t kTrailerSize = 16;

void PutNumber(std::string& Out, std::uint64_t Value, int Bytes) {
  for (int i = 0; i < Bytes; ++i) Out += static_cast<char>((Value >> (8 * i)) & 0xFF);
}

std::uint64_t GetNumber(const std::string& In, std::size_t At, int Bytes) {
  if (At + static_cast<std::size_t>(Bytes) > In.size()) throw std::runtime_error("damaged setup payload");
  std::uint64_t value = 0;
  for (int i = 0; i < Bytes; ++i) value |= static_cast<std::uint64_t>(static_cast<unsigned char>(In[At + i])) << (8 * i);
  return value;
}

std::string ReadAll(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + File);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

void WriteSetupFile(const std::string& Output, const std::string& Program, const std::vector<TPackedFile>& Files) {
  std::string bytes = ReadAll(Program);
  const std::uint64_t start = bytes.size();
  for (const TPackedFile& file : Files) {
    PutNumber(bytes, file.Name.size(), 4);
    bytes += file.Name;
    PutNumber(bytes, file.Bytes.size(), 8);
    bytes += file.Bytes;
  }
  PutNumber(bytes, start, 8);
  bytes.append(kMagic, sizeof kMagic);
  {
    std::ofstream out(Output, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) throw std::runtime_error("cannot write " + Output);
  }
  ::chmod(Output.c_str(), 0755);
}

std::vector<TPackedFile> ReadPackedFiles(const std::string& File) {
  const std::string bytes = ReadAll(File);
  if (bytes.size() < kTrailerSize || std::memcmp(bytes.data() + bytes.size() - 8, kMagic, 8) != 0) return {};
  const std::size_t end = bytes.size() - kTrailerSize;
  std::size_t at = GetNumber(bytes, end, 8);
  std::vector<TPackedFile> files;
  while (at < end) {
    const std::size_t nameLength = GetNumber(bytes, at, 4);
    at += 4;
    if (at + nameLength > end) throw std::runtime_error("damaged setup payload");
    TPackedFile file;
    file.Name = bytes.substr(at, nameLength);
    at += nameLength;
    const std::size_t size = GetNumber(bytes, at, 8);
    at += 8;
    if (at + size > end || file.Name.empty() || file.Name.find('/') != std::string::npos || file.Name == "." ||
        file.Name == "..")
      throw std::runtime_error("damaged setup payload");
    file.Bytes = bytes.substr(at, size);
    at += size;
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace setup
