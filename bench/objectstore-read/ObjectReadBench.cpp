// objectstore_read_bench [MiB] [rounds]: starts a one-node gateway on loopback, uploads a
// stored backup file of MiB (default 300) and reads it back, alternately, three ways (and
// times the walk over the chunk headers on its own):
//   raw     ObjectReader, 1 MiB reads from start to end (what the codec asks for), with
//           its own read-ahead and, for comparison, two wider ones (MiB per GET / GETs at
//           once / blocks held);
//   codec   TAKBFile over ObjectReader with RequireWholeData, the data read through,
//           as a restore reads it;
//   rclone  `rclone cat` of the same object into /dev/null.
// Each runs in a child process of its own; the medians of time, speed and peak memory are
// printed. The gateway is stopped at the end.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/common/Gateway.h"
#include "bench/common/PeakMemory.h"
#include "codec/AKBFile.h"
#include "objectstore/MultipartUpload.h"
#include "objectstore/ObjectReader.h"
#include "objectstore/S3Client.h"

namespace {

using objectstore::S3Endpoint;


// The keys travel to the children in the environment, never on a command line.
S3Endpoint EndpointFromEnvironment() {
  S3Endpoint endpoint;
  endpoint.url = std::getenv("BENCH_S3_URL");
  endpoint.accessKey = std::getenv("BENCH_S3_ACCESS");
  endpoint.secretKey = std::getenv("BENCH_S3_SECRET");
  return endpoint;
}

int ReadRaw(const std::string& url, const objectstore::ReadAheadPolicy& policy) {
  objectstore::ObjectReader reader(EndpointFromEnvironment(), objectstore::ParseS3Url(url), policy);
  std::vector<std::uint8_t> piece(1 << 20);
  std::int64_t at = 0;
  for (std::int64_t n; (n = reader.ReadAt(piece.data(), std::int64_t(piece.size()), at)) > 0;) at += n;
  return at == reader.Size() ? 0 : 1;
}

// The walk over the chunk headers alone, which a reader of a backup makes before the data.
int ScanCodec(const std::string& url) {
  codec::TAKBFile file(
      std::make_unique<objectstore::ObjectReader>(EndpointFromEnvironment(), objectstore::ParseS3Url(url)), url, 0, "",
      4);
  file.RequireWholeData();
  return 0;
}

int ReadCodec(const std::string& url) {
  codec::TAKBFile file(
      std::make_unique<objectstore::ObjectReader>(EndpointFromEnvironment(), objectstore::ParseS3Url(url)), url, 0, "",
      4);
  file.RequireWholeData();
  std::vector<std::uint8_t> piece(1 << 20);
  std::int64_t total = 0;
  for (std::int64_t n; (n = file.Read(piece.data(), std::int64_t(piece.size()))) > 0;) total += n;
  return total > 0 ? 0 : 1;
}

void Upload(const S3Endpoint& endpoint, const std::string& bucket, const std::string& key, int mib) {
  objectstore::S3Client client(endpoint);
  client.CreateBucket(bucket);
  objectstore::MultipartUpload upload(endpoint, objectstore::ParseS3Url("s3://" + bucket + "/" + key),
                                      std::uint64_t(mib) << 20);
  {
    codec::TAKBFile akb(upload.OpenStream(), upload.target(), -1, 0, "");
    std::mt19937 random(5);
    std::vector<std::uint8_t> block(1 << 20);
    for (int i = 0; i < mib; ++i) {
      for (auto& b : block) b = std::uint8_t(random());
      akb.Write(block.data(), std::int64_t(block.size()) - (i + 1 == mib ? 100 : 0));
    }
  }
  upload.Complete();
}

struct Median {
  std::vector<bench::TRun> runs;
  bench::TRun Of() {
    std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.Seconds < b.Seconds; });
    return runs[runs.size() / 2];
  }
};

}  // namespace

int main(int argc, char** argv) {
  int code = 0;
  if (bench::RunAsMeter(argc, argv, code)) return code;
  if (argc == 6 && std::string(argv[1]) == "--raw")
    return ReadRaw(argv[2], {std::size_t(std::atoi(argv[3])) << 20, std::atoi(argv[4]), std::atoi(argv[5])});
  if (argc == 3 && std::string(argv[1]) == "--codec") return ReadCodec(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--scan") return ScanCodec(argv[2]);
  const int mib = argc > 1 ? std::atoi(argv[1]) : 300;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

  std::printf("starting the gateway ...\n");
  std::fflush(stdout);
  const bench::TGateway gateway(ARKWELL_CEPH_SCRIPT,
                                (std::filesystem::temp_directory_path() / "arkwell-read-bench-gateway").string());
  const S3Endpoint& endpoint = gateway.Endpoint();
  const std::string bucket = "bench-read", key = "full.akb", url = "s3://" + bucket + "/" + key;
  Upload(endpoint, bucket, key, mib);

  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string rclone = bench::RcloneCommand("cat ':s3:" + bucket + "/" + key + "' >/dev/null");
  // The reader's own choice first, then wider ones for comparison: MiB per GET, GETs at once, window.
  const objectstore::ReadAheadPolicy chosen;
  const std::vector<std::vector<std::string>> policies = {
      {std::to_string(chosen.blockBytes >> 20), std::to_string(chosen.threads), std::to_string(chosen.window)},
      {"8", "8", "8"},
      {"16", "4", "4"}};
  std::vector<Median> raw(policies.size());
  Median scanned, coded, peer;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < policies.size(); ++i) {
      std::vector<std::string> args = {self, "--raw", url};
      args.insert(args.end(), policies[i].begin(), policies[i].end());
      raw[i].runs.push_back(bench::RunMeasured(args));
    }
    scanned.runs.push_back(bench::RunMeasured({self, "--scan", url}));
    coded.runs.push_back(bench::RunMeasured({self, "--codec", url}));
    peer.runs.push_back(bench::ShellMeasured(rclone));
  }
  const double megabytes = double(mib);
  const auto line = [&](const char* name, bench::TRun run) {
    std::printf("%-10s %s %7.2f s %8.1f MB/s  peak %7.1f MB\n", name, run.Ok ? "  " : "!!", run.Seconds,
                megabytes / run.Seconds, run.PeakMB);
    return run;
  };
  std::printf("reading %d MiB from the gateway, median of %d rounds\n", mib, rounds);
  const bench::TRun ours = line("raw", raw[0].Of());
  for (std::size_t i = 1; i < policies.size(); ++i)
    line(("raw " + policies[i][0] + "/" + policies[i][1] + "/" + policies[i][2]).c_str(), raw[i].Of());
  const bench::TRun scan = scanned.Of();
  std::printf("%-10s    %7.2f s  (the walk over the chunk headers, part of codec)\n", "scan", scan.Seconds);
  const bench::TRun restore = line("codec", coded.Of());
  const bench::TRun theirs = line("rclone", peer.Of());
  std::printf("raw / rclone speed: %.2fx, codec / rclone: %.2fx\n", theirs.Seconds / ours.Seconds,
              theirs.Seconds / restore.Seconds);
  return ours.Ok && restore.Ok && theirs.Ok ? 0 : 1;
}
