#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kelvane::e2e {

/// The name of a table row as the test's name: every row type has a `name`.
template <class Row>
std::string caseName(const ::testing::TestParamInfo<Row>& row) {
    return row.param.name;
}

}  // namespace kelvane::e2e
