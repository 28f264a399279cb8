#pragma once

#include "gas/IdealGaz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

// A test name from a name like "avx2-fma": GoogleTest takes letters, digits and '_'.
inline std::string testName(std::string name)
{
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// Every pair path the pass is built for, as the parameters of a test, named by path.
inline auto everyPairPath() { return testing::Range(std::size_t{0}, IdealGaz::pairPaths().size()); }
inline std::string pairPathName(const testing::TestParamInfo<std::size_t>& info)
{
    return testName(IdealGaz::pairPaths()[info.param].name);
}
