// Runs a GoogleTest case once for every kernel set of the union, so that the
// scalar, SSE2 and AVX2 paths are each held to the same expectations.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "accumulate/kernel_selection.h"

namespace orvane::testing {

// Puts the set under test in use for the test's duration, and the previous
// one back afterwards. A set this processor cannot run is skipped, saying so.
class KernelSetTest : public ::testing::TestWithParam<accumulate::KernelSet> {
protected:
    void SetUp() override {
        previous_ = accumulate::ActiveKernelSet();
        if (!accumulate::UseKernelSet(GetParam()))
            GTEST_SKIP() << "this build or processor has no " << accumulate::KernelSetName(GetParam()) << " kernels";
    }
    void TearDown() override { accumulate::UseKernelSet(previous_); }

private:
    accumulate::KernelSet previous_ = accumulate::KernelSet::scalar;
};

inline std::string KernelSetTestName(const ::testing::TestParamInfo<accumulate::KernelSet>& info) {
    return accumulate::KernelSetName(info.param);
}

}  // namespace orvane::testing

// Instantiates the KernelSetTest-derived suite `suite` for every kernel set.
#define ORVANE_INSTANTIATE_FOR_EVERY_KERNEL_SET(suite)                                        \
    INSTANTIATE_TEST_SUITE_P(KernelSets, suite, ::testing::ValuesIn(accumulate::kAllKernelSets), \
                             ::orvane::testing::KernelSetTestName)
