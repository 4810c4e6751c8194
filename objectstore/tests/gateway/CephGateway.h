#pragma once
// A real one-node object store for the tests of one program: started once by a GoogleTest
// global environment (start-up takes a minute or two), stopped when the program ends.
// Its keys come from the folder the start script writes them to.
//
// A test program registers it with
//   ::testing::AddGlobalTestEnvironment(new objectstore::testing::CephGateway);
// and reaches it through CephGateway::Get(). Missing store programs make the start fail.
#include <gtest/gtest.h>

#include <string>

#include "objectstore/S3Client.h"

namespace objectstore::testing {

class CephGateway : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

  static CephGateway& Get();  // REQUIRES: registered and set up

  const S3Endpoint& endpoint() const { return endpoint_; }
  const std::string& folder() const { return folder_; }
  // Kills the gateway with SIGKILL, as a crash would; Restart() brings it back.
  void KillGateway();
  void Restart();

  // Runs the command line with AWS_CA_BUNDLE unset (the tools read it as a file of their
  // own); returns the exit status.
  static int RunTool(const std::string& commandLine);
  // An rclone command line prefix with this store configured as remote "gw:".
  std::string Rclone() const;

 private:
  std::string folder_;
  S3Endpoint endpoint_;
};

// A bucket made for one test and emptied and removed after it.
class ScratchBucket {
 public:
  explicit ScratchBucket(const std::string& purpose);
  ~ScratchBucket();
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

}  // namespace objectstore::testing
