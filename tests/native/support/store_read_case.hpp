#pragma once
// A text read as store.json, and what the reading must give: the same table form for the file's
// record rules and for the JSON rules beneath them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/store.hpp"

namespace keyvane::testing {

struct ReadCase {
  std::string label;
  std::string text;
  std::string fault;  // empty: the text must read as `store`
  AppStore store{};
};

inline void expect_reads(const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto read = parse_store_file(c.text);
    if (c.fault.empty()) {
      EXPECT_TRUE(read.has_value()) << read.error();
      if (read) {
        EXPECT_EQ(*read, c.store);
      }
    } else {
      EXPECT_EQ(read.has_value() ? "(read without fault)" : read.error(), c.fault);
    }
  }
}

}  // namespace keyvane::testing
