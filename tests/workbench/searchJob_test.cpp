// The worker hand-off: the pipe tells when a run has ended, one run at a
// time, cancel reaches the work (and a real search), exceptions come back
// as error texts. No display needed.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "patternMatch.h"
#include "uchar.h"
#include "searchJob.h"

namespace {

// Whether fd becomes readable within ms milliseconds.
bool readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1 && (p.revents & POLLIN);
}

// A gate the test opens for the work.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  void pass() {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return open; });
  }
  void release() {
    {
      std::lock_guard<std::mutex> l(m);
      open = true;
    }
    cv.notify_all();
  }
};

TEST(SearchJob, ThePipeBecomesReadableWhenTheWorkEndsAndFinishEmptiesIt) {
  // Given a run whose work waits at a gate
  PM_SearchJob job;
  Gate gate;
  bool done = false;
  ASSERT_TRUE(job.start([&] {
    gate.pass();
    done = true;
  }));
  // Then, while it waits, the job is busy and the pipe says nothing
  EXPECT_TRUE(job.busy());
  EXPECT_FALSE(readable(job.readyFd(), 50));
  // When the work ends
  gate.release();
  // Then the pipe is readable, finish joins with no error, and the pipe is
  // quiet again
  ASSERT_TRUE(readable(job.readyFd(), 10000));
  EXPECT_EQ(job.finish(), "");
  EXPECT_TRUE(done);
  EXPECT_FALSE(job.busy());
  EXPECT_FALSE(readable(job.readyFd(), 0));
  EXPECT_EQ(job.finish(), "") << "finishing twice";
}

TEST(SearchJob, ASecondStartIsRefusedUntilTheFirstRunIsFinished) {
  PM_SearchJob job;
  Gate gate;
  std::atomic<int> runs{0};
  ASSERT_TRUE(job.start([&] {
    ++runs;
    gate.pass();
  }));
  EXPECT_FALSE(job.start([&] { runs += 10; }));
  gate.release();
  ASSERT_TRUE(readable(job.readyFd(), 10000));
  // Ended but not finished: still refused
  EXPECT_FALSE(job.start([&] { runs += 10; }));
  job.finish();
  EXPECT_EQ(runs.load(), 1);
  ASSERT_TRUE(job.start([&] { runs += 100; }));
  job.finish();
  EXPECT_EQ(runs.load(), 101);
}

struct ThrowCase {
  const char* what;
  void (*work)();
  const char* error;
};

void PrintTo(const ThrowCase& c, std::ostream* os) {
  *os << c.what;
}

class SearchJobThrows : public ::testing::TestWithParam<ThrowCase> {};

TEST_P(SearchJobThrows, AnExceptionInTheWorkComesBackAsItsErrorText) {
  PM_SearchJob job;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(job.start(GetParam().work));
  EXPECT_EQ(job.finish(), GetParam().error);
  ::testing::internal::GetCapturedStderr();
  // And the job takes the next run as usual
  ASSERT_TRUE(job.start([] {}));
  EXPECT_EQ(job.finish(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Exceptions, SearchJobThrows,
    ::testing::Values(
        ThrowCase{"none", [] {}, ""},
        ThrowCase{"bad_alloc", [] { throw std::bad_alloc(); }, "not enough memory for the search"},
        ThrowCase{"runtime_error", [] { throw std::runtime_error("boom"); }, "search failed"}),
    [](const ::testing::TestParamInfo<ThrowCase>& info) { return info.param.what; });

TEST(SearchJob, CancelReachesTheWorkAndTheNextRunStartsLowered) {
  PM_SearchJob job;
  std::atomic<bool> sawLowered{false}, started{false};
  ASSERT_TRUE(job.start([&] {
    sawLowered = !job.cancelRequested();
    started = true;
    while (!job.cancelRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }));
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  job.cancel();
  EXPECT_EQ(job.finish(), "");
  EXPECT_TRUE(sawLowered);
  EXPECT_TRUE(job.cancelRequested()) << "stays raised until the next start";
  bool lowered = false;
  ASSERT_TRUE(job.start([&] { lowered = !job.cancelRequested(); }));
  job.finish();
  EXPECT_TRUE(lowered);
}

TEST(SearchJob, DestroyingAJobCancelsAndWaitsForItsRun) {
  std::atomic<bool> ended{false};
  {
    PM_SearchJob job;
    ASSERT_TRUE(job.start([&] {
      while (!job.cancelRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ended = true;
    }));
  }
  EXPECT_TRUE(ended);
}

// The matcher reads the job's flag: a long naive search on a one-colour
// pair stops early and says it was cancelled.
TEST(SearchJob, TheMatcherStopsASearchWhenTheJobIsCancelled) {
  const int w = 1500, h = 1200;
  std::vector<uchar> flat(size_t(w) * h * 3, 90);
  ABFmatch m(flat.data(), w, h, flat.data(), w, h);
  m.SetNewPattern(100, 100, flat.data());
  PM_SearchJob job;
  m.setCancelFlag(job.cancelFlag());
  ASSERT_TRUE(job.start([&] { m.search(Method::Naive); }));
  job.cancel();
  job.finish();
  EXPECT_TRUE(m.cancelled());
  EXPECT_LT(m.solutions(Method::Naive).length(), (w - 99) * (h - 99));
  m.setCancelFlag(nullptr);
}

}  // namespace
