/*
 * Runs a one-node store through a bash script whose path is compiled in, and makes per-test
 * buckets on it. SetUp runs the script's start into a temp folder named by the process id, then
 * reads the endpoint URL, the access key and the secret key, one per line, from the credentials
 * file the script writes there. TearDown stops the store and removes the folder. The file-level
 * instance pointer is set in SetUp and cleared in TearDown, so Get() works only between the two.
 * ScratchBucket reaches the endpoint through Get().
 */
#include "objectstore/tests/gateway/CephGateway.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace objectstore::testing {

namespace {

// Get() dereferences this pointer without a check.
CephGateway* instance = nullptr;

std::string Script() { return ARKWELL_CEPH_SCRIPT; }

// Single quotes keep a path with spaces as one shell word.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

int CephGateway::RunTool(const std::string& commandLine) {
  // std::system returns a wait status; only a normal exit gives its code, and a process ended by a
  // signal gives -1. The env prefix unsets both variables for the child alone.
  int status = std::system(("env -u AWS_CA_BUNDLE -u CURL_CA_BUNDLE " + commandLine).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void CephGateway::SetUp() {
  instance = this;
  folder_ = (std::filesystem::temp_directory_path() / ("arkwell-ceph-" + std::to_string(::getpid()))).string();
  // Clears whatever an earlier run with the same process id left behind.
  std::filesystem::remove_all(folder_);
  std::string log = folder_ + ".log";
  // Output goes to a log file so that a failed start can show it in the failure message.
  int rc = std::system(("bash " + Quoted(Script()) + " start " + Quoted(folder_) + " >" + Quoted(log) + " 2>&1").c_str());
  if (rc != 0) {
    std::ifstream text(log);
    std::string all((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
    // FAIL() returns from SetUp at once, so no credentials are read.
    FAIL() << "the object store did not start (are radosgw, ceph-mon and ceph-osd installed?):\n" << all;
  }
  std::ifstream credentials(folder_ + "/credentials");
  // The file's line order is URL, access key, secret key.
  std::getline(credentials, endpoint_.url);
  std::getline(credentials, endpoint_.accessKey);
  std::getline(credentials, endpoint_.secretKey);
  std::filesystem::remove(log);
}

void CephGateway::TearDown() {
  // A failed stop is only reported, and the folder is still removed.
  if (std::system(("bash " + Quoted(Script()) + " stop " + Quoted(folder_) + " >/dev/null 2>&1").c_str()) != 0)
    std::fprintf(stderr, "the gateway in %s did not stop cleanly\n", folder_.c_str());
  std::filesystem::remove_all(folder_);
  instance = nullptr;
}

CephGateway& CephGateway::Get() { return *instance; }

void CephGateway::KillGateway() {
  if (std::system(("bash " + Quoted(Script()) + " kill-gateway " + Quoted(folder_)).c_str()) != 0)
    throw std::runtime_error("the gateway in " + folder_ + " could not be killed");
}

void CephGateway::Restart() {
  // The gateway alone, with the configuration the start wrote; waits until it answers.
  std::string command = "radosgw -n client.rgw.arkwell -c " + Quoted(folder_ + "/ceph.conf") +
                        " && for i in $(seq 600); do curl -sf " + Quoted(endpoint_.url + "/") +
                        " >/dev/null && exit 0; sleep 0.2; done; exit 1";
  // ASSERT_EQ fails the current test and returns from Restart when the gateway does not answer in
  // time.
  ASSERT_EQ(RunTool("sh -c " + Quoted(command)), 0) << "the gateway did not come back";
}

std::string CephGateway::Rclone() const {
  // --config /dev/null keeps any user rclone configuration out; the trailing space lets the caller
  // append arguments directly.
  return "rclone --config /dev/null --s3-provider Ceph --s3-endpoint " + Quoted(endpoint_.url) +
         " --s3-access-key-id " + Quoted(endpoint_.accessKey) + " --s3-secret-access-key " +
         Quoted(endpoint_.secretKey) + " --s3-force-path-style ";
}

ScratchBucket::ScratchBucket(const std::string& purpose) {
  static std::atomic<int> counter{0};
  // The process id keeps names apart between test programs, and the counter keeps them apart
  // within one program.
  name_ = "arkwell-" + purpose + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  S3Client(CephGateway::Get().endpoint()).CreateBucket(name_);
}

ScratchBucket::~ScratchBucket() {
  try {
    S3Client client(CephGateway::Get().endpoint());
    // Open uploads are aborted and the objects deleted before DeleteBucket, since the bucket must
    // be empty to be removed.
    for (const auto& upload : client.ListMultipartUploads(name_)) client.AbortMultipartUpload(name_, upload.key, upload.uploadId);
    for (const auto& object : client.ListObjects(name_, "").objects) client.DeleteObject(name_, object.key);
    client.DeleteBucket(name_);
  } catch (const S3Error&) {
    // a test that killed the gateway leaves the bucket to the store's removal
  }
}

}  // namespace objectstore::testing
