#pragma once
// A one-node object-store gateway on loopback for a benchmark's run (started and stopped
// by scripts/lib/ceph.sh), and the rclone command line that reaches it. The gateway's keys
// go to this process's environment (BENCH_S3_URL, BENCH_S3_ACCESS, BENCH_S3_SECRET), where
// the rclone commands take them: never on a command line. Header only; one thread.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "objectstore/S3Client.h"

namespace bench {

inline std::string ShellQuoted(const std::string& Text) { return "'" + Text + "'"; }

class TGateway {
 public:
  // Starts the gateway in Folder (emptied first); throws std::runtime_error when it does not.
  TGateway(std::string Script, std::string Folder) : FScript(std::move(Script)), FFolder(std::move(Folder)) {
    std::filesystem::remove_all(FFolder);
    if (std::system(("bash " + ShellQuoted(FScript) + " start " + ShellQuoted(FFolder) + " >/dev/null").c_str()) != 0)
      throw std::runtime_error("the gateway did not start (are radosgw, ceph-mon and ceph-osd installed?)");
    std::ifstream credentials(FFolder + "/credentials");
    std::getline(credentials, FEndpoint.url);
    std::getline(credentials, FEndpoint.accessKey);
    std::getline(credentials, FEndpoint.secretKey);
    ::setenv("BENCH_S3_URL", FEndpoint.url.c_str(), 1);
    ::setenv("BENCH_S3_ACCESS", FEndpoint.accessKey.c_str(), 1);
    ::setenv("BENCH_S3_SECRET", FEndpoint.secretKey.c_str(), 1);
  }
  ~TGateway() {
    if (std::system(("bash " + ShellQuoted(FScript) + " stop " + ShellQuoted(FFolder) + " >/dev/null 2>&1").c_str()) != 0)
      std::fprintf(stderr, "the gateway did not stop cleanly\n");
    std::filesystem::remove_all(FFolder);
  }
  TGateway(const TGateway&) = delete;
  TGateway& operator=(const TGateway&) = delete;

  const objectstore::S3Endpoint& Endpoint() const { return FEndpoint; }

 private:
  std::string FScript;
  std::string FFolder;
  objectstore::S3Endpoint FEndpoint;
};

// "rclone <Arguments>" against the gateway, for /bin/sh; Arguments name remotes as
// ':s3:bucket/key'.
inline std::string RcloneCommand(const std::string& Arguments) {
  return "env -u AWS_CA_BUNDLE -u CURL_CA_BUNDLE RCLONE_S3_ACCESS_KEY_ID=\"$BENCH_S3_ACCESS\" "
         "RCLONE_S3_SECRET_ACCESS_KEY=\"$BENCH_S3_SECRET\" rclone --config /dev/null --s3-provider Ceph "
         "--s3-endpoint \"$BENCH_S3_URL\" --s3-force-path-style " +
         Arguments;
}

}  // namespace bench
