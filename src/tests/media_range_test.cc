// The Range grammar and the range-aware responses built from it.
#include <gtest/gtest.h>

#include <string>

#include "media/byte_range.h"
#include "media/media_response.h"
#include "media_test_support.h"

namespace {

using pelk_lib::media::Bytes;
using pelk_lib::media::ByteRange;
using pelk_lib::media::HeaderList;
using pelk_lib::media::parse_byte_range;
using pelk_lib::media::video_bytes_response;

struct RangeCase {
  std::string value;
  int status;
  std::string content_range;  // empty: no Content-Range header
  std::uint64_t first = 0;    // for 206
  std::size_t length = 0;     // body length
};

class RangeOnThousandBytes : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeOnThousandBytes, AnswersWithTheRightForm) {
  const RangeCase& c = GetParam();
  const Bytes content = pelk_test::pattern_bytes(1000);
  const auto r = video_bytes_response(HeaderList{{"Range", c.value}}, "video/mp4", content);
  EXPECT_EQ(r.status, c.status);
  if (c.content_range.empty()) {
    EXPECT_FALSE(r.header("Content-Range"));
  } else {
    EXPECT_EQ(r.header("Content-Range").value_or(""), c.content_range);
  }
  ASSERT_EQ(r.body.size(), c.length);
  EXPECT_EQ(r.header("Content-Length").value_or(""), std::to_string(c.length));
  if (c.status == 206) {
    EXPECT_TRUE(std::equal(r.body.begin(), r.body.end(), content.begin() + static_cast<std::ptrdiff_t>(c.first)));
    EXPECT_EQ(r.header("Content-Type").value_or(""), "video/mp4");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Grammar, RangeOnThousandBytes,
    ::testing::Values(
        RangeCase{"bytes=0-", 206, "bytes 0-999/1000", 0, 1000}, RangeCase{"bytes=-500", 206, "bytes 500-999/1000", 500, 500},
        RangeCase{"bytes=-5000", 206, "bytes 0-999/1000", 0, 1000},
        RangeCase{"bytes=500-5000", 206, "bytes 500-999/1000", 500, 500},
        RangeCase{"bytes=0-0", 206, "bytes 0-0/1000", 0, 1}, RangeCase{"  bytes=0-1\t ", 206, "bytes 0-1/1000", 0, 2},
        RangeCase{"bytes=+5-+9", 206, "bytes 5-9/1000", 5, 5}, RangeCase{"bytes=999-999", 206, "bytes 999-999/1000", 999, 1},
        RangeCase{"bytes=1000-", 416, "bytes */1000"}, RangeCase{"bytes=5-3", 416, "bytes */1000"},
        RangeCase{"bytes=-0", 416, "bytes */1000"}, RangeCase{"bytes=-", 416, "bytes */1000"},
        RangeCase{"bytes=5", 416, "bytes */1000"}, RangeCase{"bytes=0-1,5-6", 416, "bytes */1000"},
        RangeCase{"Bytes=0-1", 416, "bytes */1000"}, RangeCase{"bytes= 0-1", 416, "bytes */1000"},
        RangeCase{"bytes=0 -1", 416, "bytes */1000"}, RangeCase{"bytes=+-1", 416, "bytes */1000"},
        RangeCase{"bytes=0-x", 416, "bytes */1000"}, RangeCase{"items=0-1", 416, "bytes */1000"},
        RangeCase{"bytes=100000000000000000000-", 416, "bytes */1000"},
        RangeCase{"bytes=18446744073709551616-", 416, "bytes */1000"},
        RangeCase{"bytes=0-18446744073709551615", 206, "bytes 0-999/1000", 0, 1000},
        RangeCase{"bytes=0-\xc3\xa9", 416, "bytes */1000"}, RangeCase{"", 200, "", 0, 1000},
        RangeCase{" \t ", 200, "", 0, 1000}));

TEST(RangeResponses, EmptyContent) {
  const auto with_range = video_bytes_response(HeaderList{{"Range", "bytes=0-"}}, "video/mp4", {});
  EXPECT_EQ(with_range.status, 416);
  EXPECT_EQ(with_range.header("Content-Range").value_or(""), "bytes */0");
  const auto garbage = video_bytes_response(HeaderList{{"range", "nonsense"}}, "video/mp4", {});
  EXPECT_EQ(garbage.status, 416);
  const auto plain = video_bytes_response(HeaderList{}, "video/mp4", {});
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.header("Content-Length").value_or(""), "0");
}

TEST(RangeResponses, HeadersInOrder) {
  const auto r = video_bytes_response(HeaderList{{"Range", "bytes=2-3"}}, "video/webm", pelk_test::pattern_bytes(10));
  const HeaderList expected{{"Content-Type", "video/webm"},
                            {"Cache-Control", "private, max-age=31536000"},
                            {"Accept-Ranges", "bytes"},
                            {"Content-Range", "bytes 2-3/10"},
                            {"Content-Length", "2"},
                            {"Access-Control-Allow-Origin", "*"},
                            {"Access-Control-Allow-Methods", "GET, OPTIONS"},
                            {"Access-Control-Allow-Headers", "Range, Content-Type"},
                            {"Access-Control-Expose-Headers", "Accept-Ranges, Content-Length, Content-Range"}};
  EXPECT_EQ(r.headers, expected);
  const auto unsat = pelk_lib::media::video_range_not_satisfiable_response(10);
  EXPECT_EQ(unsat.headers.at(0), (std::pair<std::string, std::string>{"Accept-Ranges", "bytes"}));
  EXPECT_EQ(unsat.headers.at(2), (std::pair<std::string, std::string>{"Content-Length", "0"}));
  EXPECT_TRUE(unsat.body.empty());
}

TEST(ParseByteRange, LargeTotalsAndBoundaries) {
  constexpr std::uint64_t kMax = UINT64_MAX;
  EXPECT_EQ(parse_byte_range("bytes=-1", kMax), ByteRange::range(kMax - 1, kMax - 1));
  EXPECT_EQ(parse_byte_range("bytes=18446744073709551614-", kMax), ByteRange::range(kMax - 1, kMax - 1));
  EXPECT_EQ(parse_byte_range("bytes=0-0", 0), ByteRange::unsatisfiable());
  EXPECT_EQ(parse_byte_range("", 0), ByteRange::none());
}

TEST(ResponseAssembly, UnsendableHeaderBecomesAnErrorNotAnEmptySuccess) {
  using pelk_lib::media::assembled_or_error;
  auto bad = video_bytes_response({}, "video/mp4\r\nSet-Cookie: x=1", pelk_test::pattern_bytes(4));
  const auto r = assembled_or_error(std::move(bad));
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(r.headers.empty());
  EXPECT_FALSE(r.body.empty());
  auto good = video_bytes_response({}, "video/mp4", pelk_test::pattern_bytes(4));
  EXPECT_EQ(assembled_or_error(good).status, 200);
}

}  // namespace
