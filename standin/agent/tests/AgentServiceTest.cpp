#include <gtest/gtest.h>

#include <thread>

#include "standin/agent/AgentService.h"
#include "standin/agent/Messages.h"
#include "standin/agent/tests/FakeAgentParts.h"

namespace standin::agent {
namespace {

using State = AgentService::State;

TEST(AgentService, NamesOfTheDefaultAndOfANamedInstance) {
  test::MemoryJobStore store;
  ManualClock clock(0);
  AgentScheduler scheduler(store, [](auto&, auto&, auto*) { return nullptr; }, clock);
  AgentService default_instance(scheduler, "MSSQLSERVER");
  AgentService named(scheduler, "SALES");
  EXPECT_EQ(default_instance.service_name(), "SQLSERVERAGENT");
  EXPECT_TRUE(default_instance.IsAgentService("SQLServerAgent"));
  EXPECT_FALSE(default_instance.IsAgentService("SQLAgent$MSSQLSERVER"));
  EXPECT_TRUE(default_instance.IsServerService("mssqlserver"));
  EXPECT_EQ(named.service_name(), "SQLAgent$SALES");
  EXPECT_TRUE(named.IsAgentService("sqlagent$sales"));
  EXPECT_TRUE(named.IsAgentService("SQLServerAgent")) << "the generic name means the instance's own agent";
  EXPECT_FALSE(named.IsAgentService("SQLAgent$OTHER"));
  EXPECT_FALSE(default_instance.IsAgentService("SQLAgent$SALES"));
  EXPECT_TRUE(named.IsServerService("MSSQL$SALES"));
  EXPECT_TRUE(named.IsServerService("MSSQLServer"));
  EXPECT_FALSE(named.IsServerService("MSSQL$OTHER"));
}

TEST(AgentService, StartsThroughAStartingStateRunsJobsAndStops) {
  test::MemoryJobStore store;
  ManualClock clock(ToLocalSeconds(20240110, 220000));
  AgentJob job;
  job.job_id = "44444444-0000-4000-8000-000000000000";
  job.owner = "sa";
  job.steps.push_back(JobStep{});
  JobSchedule at_ten;
  at_ten.schedule.freq_type = kDaily;
  at_ten.schedule.freq_interval = 1;
  at_ten.schedule.active_start_time = 220000;
  job.schedules.push_back(at_ten);
  store.jobs = {job};
  AgentScheduler scheduler(
      store, [](auto&, auto&, auto*) { return std::make_unique<test::FakeSession>([](auto&, auto&, auto&) {}); }, clock);
  AgentService service(scheduler, "MSSQLSERVER", std::chrono::milliseconds(5));

  EXPECT_EQ(AgentService::StateText(service.state()), std::string("Stopped."));
  store.HoldLoads(true);
  std::string error;
  ASSERT_TRUE(service.Start(&error));
  EXPECT_EQ(AgentService::StateText(service.state()), std::string("Starting."));
  EXPECT_FALSE(service.Start(&error));
  EXPECT_EQ(error, messages::kAlreadyStarted);
  store.HoldLoads(false);
  while (!service.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(AgentService::StateText(service.state()), std::string("Running."));
  while (store.History().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // 22:00 fired

  ASSERT_TRUE(service.Stop(&error));
  EXPECT_EQ(service.state(), State::Stopped);
  EXPECT_FALSE(service.Stop(&error));
  EXPECT_EQ(error, messages::kNotStarted);
  ASSERT_TRUE(service.Start(&error));  // and again
  while (!service.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace
}  // namespace standin::agent
