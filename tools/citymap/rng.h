#pragma once

#include <QtGlobal>

#include <random>

namespace karvelo::citymap {

// A seeded source of numbers whose results depend on the seed alone: the standard distributions
// differ between libraries, so the mapping to ranges is done here.
class Rng {
public:
    explicit Rng(quint32 seed) : m_engine(seed) {}
    quint32 next() { return static_cast<quint32>(m_engine()); }
    int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<quint32>(n)); }
    double unit() { return next() / 4294967296.0; }
    double range(double low, double high) { return low + (high - low) * unit(); }
    bool chance(double p) { return unit() < p; }
    template <typename T, std::size_t N> const T& pick(const T (&items)[N]) { return items[below(int(N))]; }

private:
    std::mt19937 m_engine;
};

} // namespace karvelo::citymap
