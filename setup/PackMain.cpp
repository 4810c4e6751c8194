// arkwell-setup-pack <output> <setup program> <file>...: the setup file, made at build time.
#include <fstream>
#include <filesystem>
#include <iostream>
#include <iterator>

#include "setup/SetupArchive.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: arkwell-setup-pack <output> <setup program> <file>...\n";
    return 2;
  }
  try {
    // Each entry is named by its file name alone, the folders dropped. Two inputs with the same
    // file name give two entries of that name.
    std::vector<setup::TPackedFile> files;
    for (int i = 3; i < argc; ++i) {
      std::ifstream in(argv[i], std::ios::binary);
      if (!in) throw std::runtime_error(std::string("cannot read ") + argv[i]);
      files.push_back({std::filesystem::path(argv[i]).filename().string(),
                       std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())});
    }
    setup::WriteSetupFile(argv[1], argv[2], files);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
}
