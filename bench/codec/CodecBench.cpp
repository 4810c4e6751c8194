// Usage: codec_bench [size in MiB, default 256] [work folder, default /dev/shm] [threads]
// Makes a SQLite database of order rows of about that size, then writes it through
// TAKBFile and reads it back in modes 0 to 3, with and without a password, on one and on
// all threads (default: the machine's cores), and times pigz, gzip, 7z's PPMd and
// openssl enc on the same file in the same run. Every coder runs as a process of its
// own, so that its peak memory (the largest resident set) is printed beside its speed.
// The last lines set the speeds side by side.
//
// Internal use: codec_bench --write LEVEL THREADS PASSWORD IN OUT and codec_bench --read
// THREADS PASSWORD IN OUT move a file through TAKBFile in 1 MB pieces, as the device does.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/PeakMemory.h"
#include "bench/common/SampleDatabase.h"
#include "codec/AKBFile.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

constexpr std::int64_t kPiece = 1048576;  // the device hands out 1 MB buffers

double MB(std::int64_t bytes) { return static_cast<double>(bytes) / 1e6; }

// ---- the child processes that move a file through TAKBFile

int WriteAkb(int level, int threads, const std::string& password, const std::string& in, const std::string& out) {
  std::FILE* source = std::fopen(in.c_str(), "rb");
  if (source == nullptr) return 1;
  std::vector<char> piece(kPiece);
  codec::TAKBFile file(out, codec::kOpenCreate, level, 0, password, threads);
  for (std::size_t n; (n = std::fread(piece.data(), 1, piece.size(), source)) > 0;) {
    file.Write(piece.data(), static_cast<std::int64_t>(n));
  }
  std::fclose(source);
  file.GetFileSize();  // stores the last block; raises when anything failed
  return 0;
}

int ReadAkb(int threads, const std::string& password, const std::string& in, const std::string& out) {
  std::FILE* dest = std::fopen(out.c_str(), "wb");
  if (dest == nullptr) return 1;
  std::vector<char> piece(kPiece);
  codec::TAKBFile file(in, codec::kOpenReadShared, 0, 0, password, threads);
  for (std::int64_t n; (n = file.Read(piece.data(), kPiece)) > 0;) {
    if (std::fwrite(piece.data(), 1, static_cast<std::size_t>(n), dest) != static_cast<std::size_t>(n)) return 1;
  }
  return std::fclose(dest) == 0 ? 0 : 1;
}

// ---- measuring

using Run = bench::TRun;
Run Measure(const std::vector<std::string>& args) { return bench::RunMeasured(args); }
Run Shell(const std::string& command) { return bench::ShellMeasured(command); }

std::string Self() { return fs::read_symlink("/proc/self/exe").string(); }

bool SameFiles(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  return std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(y), std::istreambuf_iterator<char>());
}

struct Bench {
  std::string work, sample;
  std::int64_t plain = 0;
  int threads = 1;
  std::map<std::string, double> speed;  // MB/s by row name, for the comparison lines
  std::map<std::string, double> cpu;    // processor seconds by row name

  void Row(const std::string& name, const Run& run, std::int64_t packed) {
    if (!run.Ok) {
      std::printf("%-44s (failed or not available)\n", name.c_str());
      return;
    }
    speed[name] = MB(plain) / run.Seconds;
    cpu[name] = run.CpuSeconds;
    std::printf("%-44s %9.1f MB/s %7.2f s cpu %6.0f MB peak", name.c_str(), speed[name], run.CpuSeconds, run.PeakMB);
    if (packed > 0) std::printf(" %10.1f MB %6.2f%%", MB(packed), 100.0 * double(packed) / double(plain));
    std::printf("\n");
    std::fflush(stdout);
  }

  std::int64_t Size(const std::string& path) const {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<std::int64_t>(size);
  }

  std::string AkbName(const char* what, int level, const std::string& password, int count) const {
    return std::string("akb mode ") + std::to_string(level + 1) + " " + what + (password.empty() ? "" : " + password") +
           ", " + std::to_string(count) + (count == 1 ? " thread" : " threads");
  }

  // Writes and reads one mode; the read-back is compared with the sample once.
  void Akb(int level, const std::string& password, int count, const std::string& out) {
    const Run write = Measure({Self(), "--write", std::to_string(level), std::to_string(count), password, sample, out});
    Row(AkbName("write", level, password, count), write, Size(out));
    const Run read = Measure({Self(), "--read", std::to_string(count), password, out, "/dev/null"});
    Row(AkbName("read", level, password, count), read, 0);
  }

  bool ReadsBack(const std::string& akb, const std::string& password) {
    const std::string back = work + "/back.bin";
    const bool same = Measure({Self(), "--read", std::to_string(threads), password, akb, back}).Ok && SameFiles(back, sample);
    fs::remove(back);
    return same;
  }

  void Compare(const char* what, const std::string& ours, const std::string& theirs, double goal) {
    if (!speed.count(ours) || !speed.count(theirs)) {
      std::printf("%-60s (missing)\n", what);
      return;
    }
    const double ratio = speed[ours] / speed[theirs];
    std::printf("%-60s %6.2fx (goal >= %.1fx) %s\n", what, ratio, goal, ratio >= goal ? "met" : "NOT MET");
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (int code = 0; bench::RunAsMeter(argc, argv, code)) return code;
  if (argc == 7 && std::strcmp(argv[1], "--write") == 0) {
    return WriteAkb(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], argv[5], argv[6]);
  }
  if (argc == 6 && std::strcmp(argv[1], "--read") == 0) return ReadAkb(std::atoi(argv[2]), argv[3], argv[4], argv[5]);

  const std::int64_t mib = argc > 1 ? std::atoll(argv[1]) : 256;
  // a memory file system by default, so that the coders are timed and not the disk
  const std::string dir = argc > 2 ? argv[2] : (fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
  Bench b;
  b.threads = argc > 3 ? std::atoi(argv[3]) : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  b.work = dir + "/arkwell_codec_bench_" + std::to_string(::getpid());
  fs::create_directories(b.work);
  b.sample = b.work + "/sample.db";
  const auto startSample = Clock::now();
  bench::MakeSample(b.sample, mib * 1048576);
  b.plain = b.Size(b.sample);
  std::printf("sample: %s, %.1f MB of SQLite rows (made in %.1f s); all threads: %d\n\n", b.sample.c_str(),
              MB(b.plain), Seconds(startSample), b.threads);
  std::printf("%-44s %14s %11s %13s %10s %7s\n", "coder", "speed", "processor", "memory", "size", "ratio");

  const std::string pw = "Bench-Pa55";
  const std::string one = b.work + "/one.akb", all = b.work + "/all.akb";
  // mode 1 on one and on all threads: the same file either way
  b.Akb(0, "", 1, one);
  b.Akb(0, "", b.threads, all);
  const bool identical = SameFiles(one, all);
  const bool readsBack = b.ReadsBack(all, "");
  b.Akb(0, pw, b.threads, all);
  const bool readsBackWithPassword = b.ReadsBack(all, pw);
  for (int level : {-1, 1, 2}) {
    b.Akb(level, "", b.threads, all);
    b.Akb(level, pw, b.threads, all);
  }
  const bool ppmReadsBack = b.ReadsBack(all, pw);

  const std::string t = std::to_string(b.threads);
  const std::string q = "'" + b.sample + "'", gz = b.work + "/s.gz";
  const Run pigz = Shell("pigz -1 -p " + t + " -c " + q + " > " + gz);
  b.Row("pigz -1 -p " + t, pigz, b.Size(gz));
  b.Row("pigz -d -p " + t, Shell("pigz -d -p " + t + " -c " + gz + " > /dev/null"), 0);
  b.Row("gunzip", Shell("gunzip -c " + gz + " > /dev/null"), 0);
  const Run gzip = Shell("gzip -1 -c " + q + " > " + gz);
  b.Row("gzip -1", gzip, b.Size(gz));
  const std::string sevenZip = b.work + "/s.7z";
  const Run ppmd = Shell("7z a -bd -m0=PPMd:o=5:mem=25m -mmt=1 " + sevenZip + " " + q + " > /dev/null");
  b.Row("7z a -m0=PPMd:o=5:mem=25m -mmt=1", ppmd, b.Size(sevenZip));
  const std::string enc = b.work + "/s.enc";
  const Run openssl = Shell("openssl enc -aes-128-cbc -pbkdf2 -pass pass:" + pw + " -in " + q + " -out " + enc);
  b.Row("openssl enc -aes-128-cbc", openssl, b.Size(enc));
  b.Row("openssl enc -d -aes-128-cbc",
        Shell("openssl enc -d -aes-128-cbc -pbkdf2 -pass pass:" + pw + " -in " + enc + " -out /dev/null"), 0);

  const std::string n = std::to_string(b.threads) + " threads";
  std::printf("\n");
  b.Compare("mode-1 write vs pigz -1, same threads", "akb mode 1 write, " + n, "pigz -1 -p " + t, 1.0);
  b.Compare("mode-1 read vs gunzip", "akb mode 1 read, " + n, "gunzip", 4.0);
  b.Compare("mode-1 read vs pigz -d", "akb mode 1 read, " + n, "pigz -d -p " + t, 1.0);
  b.Compare("mode-3 write vs 7z PPMd o=5 mem=25m, 1 thread", "akb mode 3 write, " + n,
            "7z a -m0=PPMd:o=5:mem=25m -mmt=1", 6.0);
  b.Compare("mode-0 write with password vs openssl enc -aes-128-cbc", "akb mode 0 write + password, " + n,
            "openssl enc -aes-128-cbc", 1.0);
  const std::string plainWrite = "akb mode 1 write, " + n, passwordWrite = "akb mode 1 write + password, " + n;
  if (b.speed.count(plainWrite) && b.speed.count(passwordWrite)) {
    const double extra = 100.0 * (b.speed[plainWrite] / b.speed[passwordWrite] - 1.0);
    std::printf("%-60s %6.1f%% (goal <= 5%%) %s\n", "time a password adds to a mode-1 write", extra,
                extra <= 5.0 ? "met" : "NOT MET");
    const double extraCpu = 100.0 * (b.cpu[passwordWrite] / b.cpu[plainWrite] - 1.0);
    std::printf("%-60s %6.1f%% (goal <= 5%%) %s\n", "processor time a password adds to a mode-1 write", extraCpu,
                extraCpu <= 5.0 ? "met" : "NOT MET");
  }
  std::printf("%-60s %s\n", "mode-1 file with 1 and with all threads", identical ? "identical" : "DIFFERENT");
  std::printf("%-60s %s\n", "files read back equal the sample",
              readsBack && readsBackWithPassword && ppmReadsBack ? "yes" : "NO");
  fs::remove_all(b.work);
  return identical && readsBack && readsBackWithPassword && ppmReadsBack ? 0 : 1;
}
