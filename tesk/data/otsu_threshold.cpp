/*
 * Computes Otsu's threshold in two stages. A scan in the samples' own type fills a 256-bin
 * histogram spanning the grid's range. A sweep over the split points then keeps the split with the
 * largest between-class variance, and that split is mapped back to a sample value.
 */
#include "tesk/data/otsu_threshold.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

#include "tesk/core/work_monitor.h"

namespace Qorn::data {

float OtsuThreshold(const ScalarGrid& grid) {
  const ValueRange range = RangeOf(grid);
  // This also covers an empty or all-NaN grid, whose range is {0, 0}.
  if (!(range.max > range.min)) return range.min;
  constexpr int kBins = 256;
  std::array<double, kBins> histogram{};
  const double binWidth = (double{range.max} - range.min) / kBins;
  double total = 0, weightedSum = 0;
  WorkTracker tracker(grid.samples.size(), "finding the threshold");
  WithSamples(grid.samples, [&]<class T>(std::span<const T> samples) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      tracker.reach(i);
      // Binned as the float it reads as, like every other reader of the samples.
      const float sample = static_cast<float>(samples[i]);
      if constexpr (std::is_floating_point_v<T>)
        if (std::isnan(sample)) continue;
      // The largest sample maps to bin 256 and is clamped into the last bin; for example, a range
      // of 0..256 gives a width of 1, and a sample of 255.5 goes into bin 255.
      const int bin = std::min(kBins - 1, static_cast<int>((sample - double{range.min}) / binWidth));
      histogram[bin] += 1;
    }
  });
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
    // The minimum always lands in bin 0 and the maximum in bin 255, so every split up to bin 254
    // has both sides filled.
    if (below == 0 || above == 0) continue;
    const double meanBelow = belowSum / below, meanAbove = (weightedSum - belowSum) / above;
    // Using counts instead of fractions scales the variance by the total squared, which leaves the
    // best split unchanged; the strict > keeps the lowest of any tied splits.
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
