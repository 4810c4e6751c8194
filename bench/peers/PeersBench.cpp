// Usage: peers_bench [--cores LIST] [--rounds N] [--size MiB] [--dir FOLDER] [--rows TEXT]
//
// The paths that were behind their peers, each beside its peer in one run, pinned to the
// same cores (default 0-3; the children inherit the pinning, so both sides get the same
// processors). Each row runs ours and the peer's alternately, --rounds times (default 3),
// and shows the medians of the wall times and the largest peak memory (resident set) of
// each side. Codec rows code a SQLite sample of --size MiB (default 64) in --dir (default
// /dev/shm, so that the coders are timed and not the disk). Then backupcommand_bench
// (GetVersion beside SELECT 1 on the same connection) and pipes_bench (one-piece round
// trip beside a bare socket echo) run on the same cores and print their own lines.
// The zstd modes' rows also compare the sizes written (goal: at most 1% above the zstd
// program's). With --rows, only the codec rows whose path contains TEXT run (say "PPM" or
// "zstd"), and the two child benchmarks are left out.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/Cores.h"
#include "bench/common/PeakMemory.h"
#include "bench/common/SampleDatabase.h"

namespace {

namespace fs = std::filesystem;

struct TSide {
  std::vector<double> Seconds;
  double PeakMB = 0;
  std::int64_t Bytes = 0;  // what the side wrote, for rows that compare sizes
  bool Ok = true;

  void Add(const bench::TRun& Run) {
    Ok = Ok && Run.Ok;
    Seconds.push_back(Run.Seconds);
    PeakMB = std::max(PeakMB, Run.PeakMB);
  }
  double Median() const {
    std::vector<double> sorted = Seconds;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[sorted.size() / 2];
  }
};

// How a row's goal reads: a speed ratio (ours / peer) of at least Goal, or a time ratio
// (ours / peer) of at most Goal; with a peak limit of ours in MB when PeakGoal > 0.
struct TRow {
  std::string Path, Peer;
  std::function<bench::TRun()> Ours, Theirs;
  bool SpeedGoal = true;
  double Goal = 1.0;
  double PeakGoal = 0;
  // Above 0: both sides write the file `out`, and ours may be at most this many times the
  // peer's size.
  double SizeGoal = 0;
};

struct TSides {
  TSide Ours, Theirs;
};

double MB(std::int64_t Bytes) { return static_cast<double>(Bytes) / 1e6; }

std::string Quoted(const std::string& Text) { return "'" + Text + "'"; }

void PrintRow(const TRow& Row, const TSides& Sides, std::int64_t Plain) {
  if (!Sides.Ours.Ok || !Sides.Theirs.Ok) {
    std::printf("%-36s (%s failed or is not installed)\n", Row.Path.c_str(), Sides.Ours.Ok ? Row.Peer.c_str() : "ours");
    return;
  }
  const double ours = Sides.Ours.Median(), theirs = Sides.Theirs.Median();
  const double ratio = Row.SpeedGoal ? theirs / ours : ours / theirs;
  bool met = Row.SpeedGoal ? ratio >= Row.Goal : ratio <= Row.Goal;
  if (Row.PeakGoal > 0) met = met && Sides.Ours.PeakMB <= Row.PeakGoal;
  std::printf("%-36s %7.3f s %7.1f MB/s %5.0f MB | %-30s %7.3f s %7.1f MB/s %5.0f MB | %5.2fx %s %.2fx", Row.Path.c_str(),
              ours, MB(Plain) / ours, Sides.Ours.PeakMB, Row.Peer.c_str(), theirs, MB(Plain) / theirs,
              Sides.Theirs.PeakMB, ratio, Row.SpeedGoal ? ">=" : "<=", Row.Goal);
  if (Row.PeakGoal > 0) std::printf(", peak <= %.0f MB", Row.PeakGoal);
  if (Row.SizeGoal > 0) {
    const double sizes = static_cast<double>(Sides.Ours.Bytes) / static_cast<double>(std::max<std::int64_t>(1, Sides.Theirs.Bytes));
    met = met && sizes <= Row.SizeGoal;
    std::printf(", size %.2f MB / %.2f MB = %.4fx <= %.2fx", MB(Sides.Ours.Bytes), MB(Sides.Theirs.Bytes), sizes,
                Row.SizeGoal);
  }
  std::printf(" %s\n", met ? "met" : "NOT MET");
  std::fflush(stdout);
}

// A child benchmark's own lines, with its wall time and peak memory after them.
void RunChild(const std::vector<std::string>& Args) {
  std::fflush(stdout);
  const bench::TRun run = bench::RunMeasured(Args);
  std::printf("  (%s: %s, %.1f s, peak %.0f MB)\n\n", fs::path(Args[0]).filename().c_str(), run.Ok ? "ok" : "FAILED",
              run.Seconds, run.PeakMB);
}

}  // namespace

int main(int argc, char** argv) {
  if (int code = 0; bench::RunAsMeter(argc, argv, code)) return code;
  std::string coreList = "0-3", dir = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp", only;
  int rounds = 3;
  std::int64_t mib = 64;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--cores") coreList = value;
    else if (option == "--rounds") rounds = std::max(1, std::atoi(value.c_str()));
    else if (option == "--size") mib = std::max<std::int64_t>(1, std::atoll(value.c_str()));
    else if (option == "--dir") dir = value;
    else if (option == "--rows") only = value;
  }
  const std::vector<int> cores = bench::Cores(coreList);
  if (!bench::Pin(cores)) {
    std::fprintf(stderr, "cannot pin to cores %s\n", coreList.c_str());
    return 1;
  }
  const std::string threads = std::to_string(cores.size());
  const std::string work = dir + "/arkwell_peers_bench_" + std::to_string(::getpid());
  fs::create_directories(work);
  const std::string sample = work + "/sample.db", out = work + "/out";
  bench::MakeSample(sample, mib * 1048576);
  const std::int64_t plain = static_cast<std::int64_t>(fs::file_size(sample));
  std::printf("sample %.1f MB of SQLite rows; cores %s (%s); %d interleaved rounds, medians; other load on the machine "
              "shows in every row alike\n\n",
              MB(plain), coreList.c_str(), threads.c_str(), rounds);

  const auto ours = [&](int level, const std::string& count, const std::string& password) {
    return [=] { return bench::RunMeasured({CODEC_BENCH, "--write", std::to_string(level), count, password, sample, out}); };
  };
  const auto shell = [](const std::string& command) { return [=] { return bench::ShellMeasured(command); }; };
  const std::string in = Quoted(sample), to = Quoted(out);
  std::vector<TRow> rows = {
      {"bzip2 level 9 write, 1 thread", "bzip2 -9", ours(8, "1", ""), shell("bzip2 -9 -c " + in + " > " + to), true, 1.05, 0},
      {"bzip2 level 9 write, " + threads + " threads", "lbzip2 -9 -n" + threads, ours(8, threads, ""),
       shell("lbzip2 -9 -n" + threads + " -c " + in + " > " + to), true, 1.0, 0},
      {"bzip2 level 2 write, " + threads + " threads", "lbzip2 -2 -n" + threads, ours(6, threads, ""),
       shell("lbzip2 -2 -n" + threads + " -c " + in + " > " + to), true, 1.0, 0},
      {"stored + password write, " + threads + " thr", "stored alone, " + threads + " threads",
       ours(-1, threads, "Bench-Pa55"), ours(-1, threads, ""), false, 1.3, 0},
      {"stored + password write, " + threads + " thr", "openssl enc -aes-128-cbc", ours(-1, threads, "Bench-Pa55"),
       shell("openssl enc -aes-128-cbc -pbkdf2 -pass pass:Bench-Pa55 -in " + in + " -out " + to), true, 1.0, 0},
      {"stored write, " + threads + " threads", "cp", ours(-1, threads, ""), shell("cp " + in + " " + to), true, 0.9, 0},
      {"PPM order 5 write, 1 thread", "7z PPMd o=5 mem=25m, 1 thread", ours(2, "1", ""),
       shell("rm -f " + to + ".7z; 7z a -bd -m0=PPMd:o=5:mem=25m -mmt=1 " + to + ".7z " + in + " > /dev/null"), true, 1.3, 0},
      {"PPM order 13 write, " + threads + " threads", "7z PPMd o=13 mem=50m", ours(3, threads, ""),
       shell("rm -f " + to + ".7z; 7z a -bd -m0=PPMd:o=13:mem=50m -mmt=1 " + to + ".7z " + in + " > /dev/null"), true, 1.0,
       static_cast<double>(cores.size()) * 50 * 1.1},
  };
  // The zstd modes beside the zstd program at the same level on as many threads, writing
  // and reading; then mode 1 beside the fast zstd mode, and mode 5 beside pigz -9.
  struct TZstdMode {
    int Level, ZstdLevel;
    std::string Akb() const { return "zstd" + std::to_string(ZstdLevel) + ".akb"; }
  };
  const TZstdMode zstdModes[] = {{9, 1}, {10, 3}, {11, 9}};
  for (const TZstdMode& z : zstdModes) {
    const std::string mode = "mode " + std::to_string(z.Level + 1) + " (zstd " + std::to_string(z.ZstdLevel) + ")";
    const std::string program = "zstd -" + std::to_string(z.ZstdLevel) + " -T" + threads;
    const std::string akb = work + "/" + z.Akb(), zst = Quoted(akb + ".zst");
    rows.push_back({mode + " write, " + threads + " threads", program, ours(z.Level, threads, ""),
                    shell(program + " -q -f -c " + in + " > " + to), true, 1.0, 0, 1.01});
    rows.push_back({mode + " read, " + threads + " threads", "zstd -d",
                    [=] { return bench::RunMeasured({CODEC_BENCH, "--read", threads, "", akb, "/dev/null"}); },
                    shell("zstd -q -d -c " + zst + " > /dev/null"), true, 1.0, 0});
  }
  rows.push_back({"mode 10 (zstd 1) write, " + threads + " threads", "mode 1 (zlib 1), " + threads + " threads",
                  ours(9, threads, ""), ours(0, threads, ""), true, 1.0, 0, 1.0});
  rows.push_back({"mode 5 (zlib 9) write, " + threads + " threads", "pigz -9 -p" + threads, ours(4, threads, ""),
                  shell("pigz -9 -p" + threads + " -c " + in + " > " + to), true, 1.5, 0, 1.01});
  std::erase_if(rows, [&](const TRow& row) { return row.Path.find(only) == std::string::npos; });
  // the files the reading rows decode, written once by each side
  for (const TZstdMode& z : zstdModes) {
    const std::string akb = work + "/" + z.Akb();
    bench::RunMeasured({CODEC_BENCH, "--write", std::to_string(z.Level), threads, "", sample, akb});
    bench::ShellMeasured("zstd -q -f -" + std::to_string(z.ZstdLevel) + " -T" + threads + " " + in + " -o " +
                         Quoted(akb + ".zst"));
  }
  std::vector<TSides> sides(rows.size());
  const auto written = [&] {
    std::error_code error;
    const auto size = fs::file_size(out, error);
    return error ? std::int64_t{0} : static_cast<std::int64_t>(size);
  };
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < rows.size(); ++i) {
      sides[i].Ours.Add(rows[i].Ours());
      if (rows[i].SizeGoal > 0) sides[i].Ours.Bytes = written();
      sides[i].Theirs.Add(rows[i].Theirs());
      if (rows[i].SizeGoal > 0) sides[i].Theirs.Bytes = written();
    }
  }
  std::printf("%-36s %9s %12s %8s | %-30s %9s %12s %8s | ratio and goal\n", "path (ours)", "time", "speed", "peak",
              "peer", "time", "speed", "peak");
  for (size_t i = 0; i < rows.size(); ++i) PrintRow(rows[i], sides[i], plain);
  fs::remove_all(work);
  if (!only.empty()) return 0;

  std::printf("\nbackupcommand beside SELECT 1 on the same connection (goal: ratio of the medians <= 3):\n");
  RunChild({BACKUPCOMMAND_BENCH, "200"});
  std::printf("pipes: one-piece round trip beside a bare socket echo (goal: round trip / echo <= 2.5):\n");
  RunChild({PIPES_BENCH, "3000", "20"});
  return 0;
}
