// A console reporter that also remembers each benchmark's time, so that a program can
// print its goals as ratios against references measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tsu::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  enum class Clock { Cpu, Real };
  explicit RatioReporter(Clock clock = Clock::Cpu) : ConsoleReporter(OO_Tabular), clock_(clock) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      times_[r.run_name.function_name] = clock_ == Clock::Cpu ? r.GetAdjustedCPUTime() : r.GetAdjustedRealTime();
      if (auto it = r.counters.find("items_per_second"); it != r.counters.end())
        rates_[r.run_name.function_name] = it->second;
    }
  }

  // Prints the items-per-second counter of a benchmark.
  void Rate(const char* label, const char* what, const char* unit) const {
    if (auto it = rates_.find(what); it != rates_.end()) std::printf("%-48s %.3g %s/s\n", label, it->second, unit);
  }

  // Prints the items-per-second counter of a benchmark against a lower goal.
  void Rate(const char* label, const char* what, const char* unit, double goal) const {
    if (auto it = rates_.find(what); it != rates_.end()) {
      std::printf("%-48s %.3g %s/s  (goal >= %.3g) %s\n", label, it->second, unit, goal,
                  it->second >= goal ? "ok" : "MISSED");
    }
  }

  // Prints time(what) / time(reference) against an upper goal.
  void Ratio(const char* label, const char* what, const char* reference, double goal) const {
    if (auto ratio = Of(what, reference)) {
      std::printf("%-48s %6.2fx  (goal <= %.3gx) %s\n", label, *ratio, goal, *ratio <= goal ? "ok" : "MISSED");
    }
  }

  // Prints time(what) / time(reference), where there is no goal to meet.
  void Ratio(const char* label, const char* what, const char* reference) const {
    if (auto ratio = Of(what, reference)) std::printf("%-48s %6.2fx\n", label, *ratio);
  }

  // Prints time(reference) / time(what), a speed-up, against a lower goal.
  void Speedup(const char* label, const char* what, const char* reference, double goal) const {
    if (auto ratio = Of(reference, what)) {
      std::printf("%-48s %6.2fx  (goal >= %.3gx) %s\n", label, *ratio, goal, *ratio >= goal ? "ok" : "MISSED");
    }
  }

 private:
  std::optional<double> Of(const char* a, const char* b) const {
    auto x = times_.find(a), y = times_.find(b);
    if (x == times_.end() || y == times_.end() || y->second <= 0) return std::nullopt;
    return x->second / y->second;
  }

  Clock clock_;
  std::map<std::string, double> times_;
  std::map<std::string, double> rates_;
};

}  // namespace tsu::bench
