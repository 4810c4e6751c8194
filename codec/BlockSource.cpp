/*
 * Reads a local regular file by offset through a descriptor of its own. OpenFileSource checks that
 * the given descriptor is a regular file, duplicates it with close-on-exec, and hands the copy to
 * a TFileSource. That source owns the copy and closes it when destroyed. pread takes an explicit
 * offset and leaves the descriptor's file position alone.
 */
#include "codec/BlockSource.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codec/Errors.h"
#include "codec/Messages.h"

namespace codec {

namespace {

class TFileSource final : public TBlockSource {
 public:
  explicit TFileSource(int Descriptor) : FDescriptor(Descriptor) {}
  ~TFileSource() override { ::close(FDescriptor); }
  // Copying is deleted so that the descriptor is closed exactly once.
  TFileSource(const TFileSource&) = delete;
  TFileSource& operator=(const TFileSource&) = delete;

  bool ReadsAnywhereCheaply() const override { return true; }
  std::int64_t Size() override {
    struct stat st;
    // Size is 0 when fstat fails.
    return ::fstat(FDescriptor, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
  }

  std::int64_t ReadAt(void* Buffer, std::int64_t Count, std::int64_t Offset) override {
    auto* into = static_cast<char*>(Buffer);
    std::int64_t done = 0;
    while (done < Count) {
      const ssize_t n = ::pread(FDescriptor, into + done, static_cast<std::size_t>(Count - done), Offset + done);
      // A read interrupted by a signal is simply retried.
      if (n < 0 && errno == EINTR) continue;
      // A return of 0 means end of file, and any other error also stops the loop; the caller gets
      // the bytes read so far.
      if (n <= 0) break;
      done += n;
    }
    return done;
  }

 private:
  int FDescriptor;
};

}  // namespace

std::unique_ptr<TBlockSource> OpenFileSource(int Descriptor, const std::string& FileName) {
  struct stat st;
  if (::fstat(Descriptor, &st) != 0) throw std::system_error(errno, std::generic_category(), FileName);
  if (!S_ISREG(st.st_mode)) throw Exception(std::string(msg::kFile) + "\"" + FileName + "\"" + msg::kNotAkb);
  const int copy = ::fcntl(Descriptor, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) throw std::system_error(errno, std::generic_category(), FileName);
  return std::make_unique<TFileSource>(copy);
}

}  // namespace codec
