// Reading HNSW and IVF parameters from a catalog index's persisted options.
#include <gtest/gtest.h>

#include <string>

#include "zoq-storage/vector_index/config/hnsw.h"
#include "zoq-storage/vector_index/config/ivf.h"

namespace zoq_storage::vector_index::config {
namespace {

using hnsw::HNSWIndexParams;
using ivf::IVFIndexParams;
using parsing::ParameterMap;

template <class R>
std::string outcome(const R& r) {
  return r ? std::string("ok") : r.error().display();
}

TEST(VectorIndexParams, EmptyMapsGiveTheDefaults) {
  auto h = HNSWIndexParams::from_catalog_map({});
  ASSERT_TRUE(h) << h.error().display();
  EXPECT_EQ(h->m, 16u);
  EXPECT_EQ(h->ef_construction, 64u);
  EXPECT_EQ(h->ef_search, 40u);
  EXPECT_EQ(h->rebuild_threshold, 1024u);
  EXPECT_EQ(h->seed, 427514236534901265ULL);
  EXPECT_EQ(*h, HNSWIndexParams{});
  auto i = IVFIndexParams::from_catalog_map({});
  ASSERT_TRUE(i) << i.error().display();
  EXPECT_EQ(i->nlist, 100u);
  EXPECT_EQ(i->nprobe, 10u);
  EXPECT_EQ(i->train_threshold, 256u);
}

TEST(VectorIndexParams, HnswOptionsAreReadAndChecked) {
  struct Case {
    ParameterMap options;
    std::string expected;  // "ok" or the message
    HNSWIndexParams params;
  };
  const Case cases[] = {
      {{{"m", "8"}}, "ok", {.m = 8}},
      {{{"EF-Construction", "+128"}, {"ef_search", "7"}, {"Rebuild_Threshold", "5"}, {"SEED", "0"}},
       "ok",
       {.ef_construction = 128, .ef_search = 7, .rebuild_threshold = 5, .seed = 0}},
      {{{"seed", "18446744073709551615"}}, "ok", {.seed = 18446744073709551615ULL}},
      {{{"m", "100"}}, "HNSW parameter `ef_construction` must be at least m (100)", {}},
      {{{"m", "1"}}, "HNSW parameter `m` must be at least 2", {}},
      {{{"m", "0"}}, "persisted HNSW parameter `m` must be greater than zero", {}},
      {{{"EF-Construction", " 128"}}, "invalid persisted HNSW parameter `EF-Construction` value ` 128`", {}},
      {{{"EF-Construction", "128.0"}}, "invalid persisted HNSW parameter `EF-Construction` value `128.0`", {}},
      {{{"ef_search", "-1"}}, "invalid persisted HNSW parameter `ef_search` value `-1`", {}},
      {{{"ef_search", "+"}}, "invalid persisted HNSW parameter `ef_search` value `+`", {}},
      {{{"ef_search", ""}}, "invalid persisted HNSW parameter `ef_search` value ``", {}},
      {{{"ef_search", "++4"}}, "invalid persisted HNSW parameter `ef_search` value `++4`", {}},
      {{{"seed", "18446744073709551616"}}, "invalid persisted HNSW parameter `seed` value `18446744073709551616`", {}},
      {{{"ef_search", "1"}, {"EF-SEARCH", "2"}}, "duplicate persisted HNSW parameters `EF-SEARCH` and `ef_search`", {}},
      {{{"M", "4"}, {"m", "4"}}, "duplicate persisted HNSW parameters `M` and `m`", {}},
      // The unknown name is reported although another value is also wrong.
      {{{"ef_search", "bad"}, {"efsearch", "1"}}, "unsupported persisted HNSW parameter `efsearch`", {}},
      {{{"nlist", "4"}}, "unsupported persisted HNSW parameter `nlist`", {}},
  };
  for (const auto& c : cases) {
    auto r = HNSWIndexParams::from_catalog_map(c.options);
    EXPECT_EQ(outcome(r), c.expected) << c.options.begin()->first;
    if (r && c.expected == "ok") {
      EXPECT_EQ(*r, c.params) << c.options.begin()->first;
    }
    if (!r) {
      EXPECT_EQ(r.error().kind, backend::StorageBackendErrorKind::Other);
    }
  }
}

TEST(VectorIndexParams, IvfOptionsAreReadAndChecked) {
  struct Case {
    ParameterMap options;
    std::string expected;
    IVFIndexParams params;
  };
  const Case cases[] = {
      {{{"lists", "4"}, {"PROBES", "2"}, {"min_train", "9"}}, "ok", {.nlist = 4, .nprobe = 2, .train_threshold = 9}},
      {{{"nlist", "7"}, {"train-threshold", "1"}}, "ok", {.nlist = 7, .train_threshold = 1}},
      {{{"lists", "4"}, {"nlist", "4"}}, "duplicate persisted IVF parameters `lists` and `nlist`", {}},
      {{{"min_train", "1"}, {"train_threshold", "1"}},
       "duplicate persisted IVF parameters `min_train` and `train_threshold`", {}},
      {{{"nprobe", "0"}}, "persisted IVF parameter `nprobe` must be greater than zero", {}},
      {{{"nlist", "99999999999999999999"}}, "invalid persisted IVF parameter `nlist` value `99999999999999999999`", {}},
      {{{"m", "4"}}, "unsupported persisted IVF parameter `m`", {}},
  };
  for (const auto& c : cases) {
    auto r = IVFIndexParams::from_catalog_map(c.options);
    EXPECT_EQ(outcome(r), c.expected) << c.options.begin()->first;
    if (r && c.expected == "ok") {
      EXPECT_EQ(*r, c.params) << c.options.begin()->first;
    }
  }
}

TEST(VectorIndexParams, ValidateChecksInOrder) {
  struct HCase {
    HNSWIndexParams params;
    std::string expected;
  };
  const HCase hnsw_cases[] = {
      {{.m = 2, .ef_construction = 2, .ef_search = 1, .rebuild_threshold = 1, .seed = 0}, "ok"},
      {{.m = 0, .ef_construction = 0, .ef_search = 0, .rebuild_threshold = 0}, "HNSW parameter `m` must be at least 2"},
      {{.m = 5, .ef_construction = 4, .ef_search = 0}, "HNSW parameter `ef_construction` must be at least m (5)"},
      {{.ef_search = 0, .rebuild_threshold = 0}, "HNSW parameter `ef_search` must be greater than zero"},
      {{.rebuild_threshold = 0}, "HNSW parameter `rebuild_threshold` must be greater than zero"},
  };
  for (const auto& c : hnsw_cases) EXPECT_EQ(outcome(c.params.validate()), c.expected);

  struct ICase {
    IVFIndexParams params;
    std::string expected;
  };
  const ICase ivf_cases[] = {
      {{.nlist = 1, .nprobe = 1, .train_threshold = 1}, "ok"},
      {{.nlist = 0, .nprobe = 0, .train_threshold = 0}, "IVF parameter `nlist` must be greater than zero"},
      {{.nprobe = 0, .train_threshold = 0}, "IVF parameter `nprobe` must be greater than zero"},
      {{.train_threshold = 0}, "IVF parameter `train_threshold` must be greater than zero"},
  };
  for (const auto& c : ivf_cases) EXPECT_EQ(outcome(c.params.validate()), c.expected);
}

}  // namespace
}  // namespace zoq_storage::vector_index::config
