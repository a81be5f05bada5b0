#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>

#include "core/logging.h"

namespace {

// With ZEPHLANE_LOG set, every test logs to standard output through that filter, as the app
// would, so one run's output can be searched for what must never be logged. A test that
// installs a logger of its own keeps it until its end; the next test gets this one back.
class EnvLogger final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    std::ostringstream warnings;
    zephlane::log::install_for_tests(
        zephlane::log::config_from_env(std::getenv("ZEPHLANE_LOG"), "1", warnings), std::cout);
  }
  void OnTestEnd(const ::testing::TestInfo&) override { zephlane::log::reset_for_tests(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (std::getenv("ZEPHLANE_LOG")) ::testing::UnitTest::GetInstance()->listeners().Append(new EnvLogger);
  return RUN_ALL_TESTS();
}
