#pragma once

#include <gtest/gtest.h>
#include <ostream>
#include <string>

// Tables of test cases whose rows carry a `name`: gtest names each instance, and prints a
// failing case, by that name instead of by its bytes. A test file brings `PrintTo` into the
// namespace of its case types with `using corvane::test::PrintTo;` so gtest finds it.
namespace corvane::test {

struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case> &tested) const {
        return tested.param.name;
    }
};

template <typename Case>
requires requires(const Case &c) {
    c.name;
}
void PrintTo(const Case &c, std::ostream *out) {
    *out << c.name;
}

} // namespace corvane::test
