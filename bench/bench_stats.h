// Figures the benchmarks print from their samples.
#pragma once

#include <algorithm>
#include <vector>

namespace rh::bench {

// The sample at rank `p` (0..1) of the sorted samples, the nearest rank; 0
// when there are none.
inline double percentile(std::vector<double> samples, double p) {
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    const size_t last = samples.size() - 1;
    return samples[std::min(last, size_t(p * double(last) + 0.5))];
}

} // namespace rh::bench
