#include "tesk/data/otsu_threshold.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "tesk/core/work_monitor.h"

namespace Qorn::data {

float OtsuThreshold(const ScalarGrid& grid) {
  const ValueRange range = RangeOf(grid);
  if (!(range.max > range.min)) return range.min;
  constexpr int kBins = 256;
  std::array<double, kBins> histogram{};
  const double binWidth = (double{range.max} - range.min) / kBins;
  double total = 0, weightedSum = 0;
  WorkTracker tracker(grid.samples.size(), "finding the threshold");
  for (std::size_t i = 0; i < grid.samples.size(); ++i) {
    tracker.reach(i);
    const float sample = grid.samples[i];
    if (std::isnan(sample)) continue;
    const int bin = std::min(kBins - 1, static_cast<int>((sample - double{range.min}) / binWidth));
    histogram[bin] += 1;
  }
  for (int bin = 0; bin < kBins; ++bin) {
    total += histogram[bin];
    weightedSum += bin * histogram[bin];
  }
  double below = 0, belowSum = 0, bestVariance = -1;
  int bestBin = 0;
  for (int bin = 0; bin < kBins - 1; ++bin) {
    below += histogram[bin];
    belowSum += bin * histogram[bin];
    const double above = total - below;
    if (below == 0 || above == 0) continue;
    const double meanBelow = belowSum / below, meanAbove = (weightedSum - belowSum) / above;
    const double variance = below * above * (meanBelow - meanAbove) * (meanBelow - meanAbove);
    if (variance > bestVariance) {
      bestVariance = variance;
      bestBin = bin;
    }
  }
  // The boundary between the last bin of the lower class and the next.
  return static_cast<float>(range.min + (bestBin + 1) * binWidth);
}

}  // namespace Qorn::data
