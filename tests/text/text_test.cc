// The number forms of the text helpers at their limits: decimal ints read from the collector's
// own files saturate at the limits of their type, and reals from the client truncate to ints
// without an undefined conversion, NaN and infinities included.
#include "text/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace collector {
namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
// Taken from numeric_limits because the lowest value cannot be written as one literal: the minus
// sign would apply to 9223372036854775808, which does not fit an int64_t.
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

// Each text goes through both parsers, and one digits column serves both, because saturating must
// not cut the scan short: "2208988800" gives kInt32Max as an int32 and still takes all 10
// characters.
TEST(Text, DecimalIntsSaturateAtTheLimitsOfTheirType) {
  const struct {
    const char* text;
    int64_t as_int64;
    int32_t as_int32;
    size_t digits;  // how much of the text the number took
  } cases[] = {
      {"1700000000", 1700000000, 1700000000, 10},
      {"2208988800", 2208988800, kInt32Max, 10},
      {"-2208988800", -2208988800, kInt32Min, 11},
      {"9223372036854775807", kInt64Max, kInt32Max, 19},
      {"99999999999999999999", kInt64Max, kInt32Max, 20},
      {"-99999999999999999999", kInt64Min, kInt32Min, 21},
      {"12\tjunk", 12, 12, 2},
      {" 7", 7, 7, 2},
      {"x", 0, 0, 0},
      {"", 0, 0, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    char* end = nullptr;
    EXPECT_EQ(parse_int64(k.text, &end), k.as_int64);
    // The distance counts from the start of the text, so the space in " 7" is included and gives
    // 2. For "x" the end must come back at the start, giving 0.
    EXPECT_EQ(static_cast<size_t>(end - k.text), k.digits);
    EXPECT_EQ(parse_int32(k.text, &end), k.as_int32);
    EXPECT_EQ(static_cast<size_t>(end - k.text), k.digits);
  }
}

// The two int32 forms differ only when the truncated value does not fit: 2147483647.9 becomes
// 2147483647 in both, while 2147483648.0 gives kInt32Max in one and 0 in the other. The decimal
// text has the limits of an int64, so 1e20 stops at 9223372036854775807.
TEST(Text, RealsTruncateToIntsWhateverTheirValue) {
  const struct {
    double value;
    int32_t saturated;
    int32_t or_zero;
    const char* decimal;
  } cases[] = {
      {2.9, 2, 2, "2"},
      {-2.9, -2, -2, "-2"},
      {2147483647.9, kInt32Max, kInt32Max, "2147483647"},
      {-2147483648.9, kInt32Min, kInt32Min, "-2147483648"},
      {2147483648.0, kInt32Max, 0, "2147483648"},
      {-2147483649.0, kInt32Min, 0, "-2147483649"},
      {2208988800.5, kInt32Max, 0, "2208988800"},
      {-2208988800.5, kInt32Min, 0, "-2208988800"},
      {1e20, kInt32Max, 0, "9223372036854775807"},
      {-1e20, kInt32Min, 0, "-9223372036854775808"},
      {INFINITY, kInt32Max, 0, "9223372036854775807"},
      {-INFINITY, kInt32Min, 0, "-9223372036854775808"},
      {NAN, 0, 0, "0"},
      {-NAN, 0, 0, "0"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.value);
    EXPECT_EQ(truncate_saturated_int32(k.value), k.saturated);
    EXPECT_EQ(truncate_int32_or_zero(k.value), k.or_zero);
    EXPECT_EQ(decimal_truncated(k.value), k.decimal);
  }
}

// The values one past each limit tell saturation from plain narrowing, which would wrap 2147483648
// round to -2147483648.
TEST(Text, SixtyFourBitIntsSaturateToThirtyTwoBits) {
  const struct {
    int64_t value;
    int32_t saturated;
  } cases[] = {
      {2147483647, kInt32Max},  {2147483648, kInt32Max},
      {-2147483648, kInt32Min}, {-2147483649, kInt32Min},
      {kInt64Max, kInt32Max},   {kInt64Min, kInt32Min},
      {2208988800, kInt32Max},  {-7, -7},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.value);
    EXPECT_EQ(saturated_int32(k.value), k.saturated);
  }
}

}  // namespace
}  // namespace collector
