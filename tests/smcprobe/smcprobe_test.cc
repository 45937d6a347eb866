/*
 * Checks the fan probe twice over: by calling probe() on a fixture folder that stands in for the
 * system root, and by running the built program. fans() writes the sensor files, and runTool()
 * hands the folder to the program through VESK_TEST_SMCPROBE_ROOT. Either way the answer is one
 * compact JSON line and an exit status, 0 with fans and 1 without.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fixture_root.h"
#include "platform/process_runner.h"
#include "probe.h"

namespace vesk::smcprobe {
namespace {

using vesk::testing::FixtureRoot;

// Files are numbered from 1, so inputs[0] becomes fan1_input.
void fans(const FixtureRoot& fx, const std::vector<std::string>& inputs) {
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    fx.file("sys/class/hwmon/hwmon0/fan" + std::to_string(i + 1) + "_input", inputs[i]);
  }
}

TEST(Probe, RepliesWithTheCountAndTheFastestOfTheFirstEight) {
  struct Case {
    const char* what;
    std::vector<std::string> inputs;
    // Counts every input file, even one that is unreadable or past the eighth: twelve files give
    // 12, while the speed is 8, the highest of the first eight.
    int count;
    double rpm;
  };
  const Case cases[] = {
      {"two fans", {"1200\n", "2400\n"}, 2, 2400},
      {"a stopped fan", {"0\n"}, 1, 0},
      {"an unreadable fan is skipped", {"garbage\n", "900\n"}, 2, 900},
      {"twelve fans: only eight are read", {"1", "2", "3", "4", "5", "6", "7", "8", "9000", "9000", "9000", "9000"}, 12, 8},
  };
  for (const auto& c : cases) {
    FixtureRoot fx;
    fans(fx, c.inputs);
    const Reply reply = probe(fx.root());
    EXPECT_EQ(reply.exitStatus, 0) << c.what;
    EXPECT_NE(reply.line.find("\"ok\":true"), std::string::npos) << reply.line;
    EXPECT_EQ(reply.line.find(' '), std::string::npos) << "compact: " << reply.line;
    const auto json = nlohmann::json::parse(reply.line);
    // Checked apart from the value, since the JSON library holds 2 and 2.0 to be equal.
    EXPECT_TRUE(json["fans"].is_number_integer()) << c.what;
    EXPECT_EQ(json["fans"], c.count) << c.what;
    EXPECT_EQ(json["rpm"].get<double>(), c.rpm) << c.what;
  }
}

TEST(Probe, NoFanInputIsTheFailureReply) {
  FixtureRoot fx;
  // A temperature sensor makes the hwmon folder exist, so only the fan input is lacking.
  fx.file("sys/class/hwmon/hwmon0/temp1_input", "40000\n");
  const Reply reply = probe(fx.root());
  EXPECT_EQ(reply.exitStatus, 1);
  EXPECT_EQ(nlohmann::json::parse(reply.line),
            (nlohmann::json{{"error", "无风扇传感器"}, {"fans", 0}, {"ok", false}}));
  EXPECT_NE(reply.line.find("无风扇传感器"), std::string::npos) << "written as is, not escaped";
}

platform::ProcessResult runTool(const std::string& root, std::vector<std::string> args = {}) {
  platform::ProcessRequest request;
  request.argv = {SMCPROBE_PATH};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.env = {{"VESK_TEST_SMCPROBE_ROOT", root}};
  request.timeout = std::chrono::seconds(30);
  return platform::ProcessRunner::system().run(request);
}

TEST(ProbeProgram, OneLineOnStandardOutputAndTheMatchingStatus) {
  FixtureRoot withFans;
  fans(withFans, {"1850\n", "1200\n"});
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"--verbose", "x"}}) {
    const auto result = runTool(withFans.root(), args);
    EXPECT_TRUE(result.ok()) << result.describe();
    // The keys come out in alphabetical order, the library's default, and the speed keeps its ".0"
    // as a floating-point number.
    EXPECT_EQ(result.out, "{\"fans\":2,\"ok\":true,\"rpm\":1850.0}\n") << "arguments change nothing";
    EXPECT_EQ(result.err, "");
  }
  FixtureRoot none;
  const auto failed = runTool(none.root());
  EXPECT_EQ(failed.status, platform::ProcessResult::Status::exited);
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.out, "{\"error\":\"无风扇传感器\",\"fans\":0,\"ok\":false}\n");
}

}  // namespace
}  // namespace vesk::smcprobe
