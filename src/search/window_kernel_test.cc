#include "search/window_kernel.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tesora {
namespace {

// Bit i: whether byte i is a second byte, by the definition: the byte after
// a lead-range byte that is not itself a second byte. Bit 64 is the carry out.
std::pair<uint64_t, bool> TrailByWalk(uint64_t lead, bool carry) {
  uint64_t trail = 0;
  bool t = carry;
  for (int i = 0; i < 64; ++i) {
    if (t) trail |= 1ull << i;
    t = !t && ((lead >> i) & 1);
  }
  return {trail, t};
}

TEST(TrailBytesTest, AgreeWithTheWalkOnRandomMasks) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 200000; ++i) {
    // Dense and sparse masks, all ones and all zeros included.
    const int density = i % 5;
    uint64_t lead = rng();
    if (density == 0) lead &= rng();
    if (density == 1) lead |= rng();
    if (density == 2) lead = ~0ull << (rng() % 64);
    if (density == 3) lead = i % 2 ? ~0ull : 0;
    const bool carry = rng() & 1;
    const auto [want, want_carry] = TrailByWalk(lead, carry);
    uint64_t c1 = carry, c2 = carry;
    ASSERT_EQ(TrailBytes(lead, &c1), want) << std::hex << lead << " " << carry;
    ASSERT_EQ(c1, want_carry ? 1u : 0u) << std::hex << lead << " " << carry;
    ASSERT_EQ(TrailBytesFast(lead, &c2), want) << std::hex << lead << " " << carry;
    ASSERT_EQ(c2, want_carry ? 1u : 0u) << std::hex << lead << " " << carry;
  }
}

// What every kernel must give, byte by byte.
WindowOut Reference(const WindowIn& in, std::vector<uint32_t>* cands) {
  WindowOut out;
  bool trail = in.carry_in;
  for (size_t s = 0; s < in.size; ++s) {
    const uint8_t b = in.data[s];
    out.has_cr |= b == '\r';
    out.has_nul |= b == 0;
    if (in.pair && in.data[s + in.off1] == in.byte1 && in.data[s + in.off2] == in.byte2 &&
        !(in.trail_mode && trail)) {
      cands->push_back(static_cast<uint32_t>(s));
    }
    trail = !trail && IsLeadByte(b);
  }
  out.carry_out = in.trail_mode && trail;
  out.count = cands->size();
  return out;
}

// Bytes that make every case common: line ends, NULs, lead-range bytes (long
// runs of them too), second-byte look-alikes and the compared bytes.
std::vector<uint8_t> RandomData(std::mt19937& rng, size_t n) {
  static const uint8_t kAlphabet[] = {'\r', '\n', 0,   0x1A, 0x81, 0x82, 0x9F, 0xE0, 0xFC,
                                      0x40, 'P',  'a', 'b',  ' ',  0x80, 0xA0, 0xFD, 0x88};
  std::vector<uint8_t> d(n);
  const int style = static_cast<int>(rng() % 3);
  for (size_t i = 0; i < n; ++i) {
    if (style == 0) {
      d[i] = kAlphabet[rng() % std::size(kAlphabet)];
    } else if (style == 1) {
      d[i] = static_cast<uint8_t>(rng());
    } else {
      // Mostly lead-range bytes: long runs, and rare NULs and line ends.
      d[i] = rng() % 50 == 0 ? kAlphabet[rng() % 4] : static_cast<uint8_t>(0x81 + rng() % 3);
    }
  }
  return d;
}

class WindowKernelTest : public ::testing::TestWithParam<SimdLevel> {};

TEST_P(WindowKernelTest, AgreesWithTheByteByByteDefinition) {
  if (!SimdSupported(GetParam())) GTEST_SKIP() << SimdName(GetParam()) << " not supported here";
  const WindowKernel kernel = GetWindowKernel(GetParam());
  std::mt19937 rng(5);
  static const uint8_t kBytes[] = {'a', 'b', 0x40, 'P', 0x81, 0x82, 0xFC, 0x0D};
  for (int iter = 0; iter < 3000; ++iter) {
    const size_t n = iter % 7 == 0 ? rng() % 4 + 1 : rng() % 700 + 1;
    const uint32_t off1 = rng() % 3 == 0 ? 0 : static_cast<uint32_t>(rng() % 40);
    const uint32_t off2 = rng() % 3 == 0 ? off1 : static_cast<uint32_t>(rng() % 300);
    // The kernels may read this far past the window.
    std::vector<uint8_t> data = RandomData(rng, n + kWindowOverRead + 300);
    WindowIn in;
    // An odd start, so that no load is aligned by chance.
    in.data = data.data() + (iter % 2);
    in.size = n;
    in.pair = rng() % 8 != 0;
    in.off1 = off1;
    in.off2 = off2;
    in.byte1 = kBytes[rng() % std::size(kBytes)];
    in.byte2 = off1 == off2 ? in.byte1 : kBytes[rng() % std::size(kBytes)];
    in.trail_mode = in.pair && rng() % 2;
    in.carry_in = in.trail_mode && rng() % 2;
    std::vector<uint32_t> want_cands;
    const WindowOut want = Reference(in, &want_cands);
    std::vector<uint32_t> cands(n);
    WindowOut got;
    got.cands = cands.data();
    kernel(in, &got);
    cands.resize(got.count);
    ASSERT_EQ(cands, want_cands) << "iteration " << iter;
    ASSERT_EQ(got.has_cr, want.has_cr) << "iteration " << iter;
    ASSERT_EQ(got.has_nul, want.has_nul) << "iteration " << iter;
    if (in.trail_mode) {
      ASSERT_EQ(got.carry_out, want.carry_out) << "iteration " << iter;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, WindowKernelTest,
                         ::testing::Values(SimdLevel::kAvx2, SimdLevel::kSse2, SimdLevel::kPlain),
                         [](const ::testing::TestParamInfo<SimdLevel>& level) {
                           return std::string(SimdName(level.param));
                         });

TEST(WindowKernelTest, BestIsSupported) {
  EXPECT_TRUE(SimdSupported(BestSimdLevel()));
  EXPECT_NE(BestSimdLevel(), SimdLevel::kBest);
  EXPECT_EQ(GetWindowKernel(SimdLevel::kBest), GetWindowKernel(BestSimdLevel()));
}

}  // namespace
}  // namespace tesora
