// The Win32 named mappings and their views. Runs under Wine in the cross
// build; the named mutex's behaviours are the table of
// tests/image/named_mutex_test.cpp, which runs there too.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "image/platform.h"
#include "support/unique_object_name.h"

namespace orvane::platform {
namespace {

constexpr std::uint64_t kPage = 4096;

// Kernel object names are global to the session (the Wine prefix), so each
// test takes a name nobody else uses.
using testing::UniqueObjectName;

// Holds a mapping and its view for the length of a test.
struct MappingWithView {
    explicit MappingWithView(NamedMapping* opened) : mapping(opened) {
        if (mapping != nullptr) view = MapWholeMapping(mapping);
    }
    ~MappingWithView() {
        UnmapView(view);
        CloseNamedMapping(mapping);
    }
    MappingWithView(const MappingWithView&) = delete;
    MappingWithView& operator=(const MappingWithView&) = delete;

    NamedMapping* mapping = nullptr;
    MappedView view;
};

// Closes a mutex at the end of a test.
struct MutexHandle {
    explicit MutexHandle(NamedMutex* opened) : mutex(opened) {}
    ~MutexHandle() { CloseNamedMutex(mutex); }
    MutexHandle(const MutexHandle&) = delete;
    MutexHandle& operator=(const MutexHandle&) = delete;
    NamedMutex* mutex;
};

struct ViewSizeCase {
    const char* name;
    std::uint64_t requested;
};

class ViewSizeTest : public ::testing::TestWithParam<ViewSizeCase> {};

// The view reports the whole mapping: every requested byte, rounded up to
// whole pages, and no more, so an image never addresses beyond it.
TEST_P(ViewSizeTest, ViewOfNewMappingCoversTheRequestedBytesInWholePages) {
    const std::uint64_t requested = GetParam().requested;
    MappingWithView created(CreateNamedMapping(UniqueObjectName("mapping").c_str(), requested));
    ASSERT_NE(created.mapping, nullptr);
    ASSERT_NE(created.view.address, nullptr);
    EXPECT_EQ(created.view.size, (requested + kPage - 1) / kPage * kPage);
    // The last requested byte is addressable and starts out zero.
    EXPECT_EQ(created.view.address[requested - 1], std::byte{0});
}

INSTANTIATE_TEST_SUITE_P(
    MappingSizes, ViewSizeTest,
    ::testing::Values(ViewSizeCase{"OneByte", 1}, ViewSizeCase{"ExactlyOnePage", kPage},
                      ViewSizeCase{"SmallestImage", 37'904},
                      ViewSizeCase{"JustOverOneAllocationGranule", 65'536 + 1},
                      ViewSizeCase{"VgaImage", 11'714'576}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NamedMappingTest, OpenedMappingSharesTheCreatorsBytesAndSize) {
    const std::string name = UniqueObjectName("mapping");
    MappingWithView created(CreateNamedMapping(name.c_str(), 37'904));
    ASSERT_NE(created.view.address, nullptr);
    MappingWithView opened(OpenNamedMapping(name.c_str()));
    ASSERT_NE(opened.view.address, nullptr);

    EXPECT_EQ(opened.view.size, created.view.size);
    EXPECT_NE(opened.view.address, created.view.address);
    const char message[] = "written by the creator";
    std::memcpy(created.view.address + 20'000, message, sizeof message);
    EXPECT_EQ(std::memcmp(opened.view.address + 20'000, message, sizeof message), 0);
}

// Creating by an existing name hands back that mapping at its creator's size,
// larger or smaller than asked for; the view size tells the two apart.
TEST(NamedMappingTest, CreatingByAnExistingNameYieldsTheExistingMappingAtItsOwnSize) {
    const std::string name = UniqueObjectName("mapping");
    MappingWithView first(CreateNamedMapping(name.c_str(), 16 * kPage));
    ASSERT_NE(first.view.address, nullptr);
    first.view.address[0] = std::byte{42};

    MappingWithView smaller(CreateNamedMapping(name.c_str(), 2 * kPage));
    ASSERT_NE(smaller.view.address, nullptr);
    EXPECT_EQ(smaller.view.size, 16 * kPage);
    EXPECT_EQ(smaller.view.address[0], std::byte{42});

    MappingWithView larger(CreateNamedMapping(name.c_str(), 64 * kPage));
    ASSERT_NE(larger.view.address, nullptr);
    EXPECT_EQ(larger.view.size, 16 * kPage);
}

TEST(NamedMappingTest, OpeningANameNobodyCreatedFails) {
    EXPECT_EQ(OpenNamedMapping(UniqueObjectName("mapping").c_str()), nullptr);
    EXPECT_EQ(OpenNamedMutex(UniqueObjectName("mutex").c_str()), nullptr);
}

TEST(NamedMappingTest, MappingAndMutexMayNotShareAName) {
    // Win32 keeps mappings and mutexes in one namespace: a name taken by one
    // kind cannot be created as the other.
    const std::string name = UniqueObjectName("shared");
    MutexHandle mutex(CreateNamedMutex(name.c_str()));
    ASSERT_NE(mutex.mutex, nullptr);
    MappingWithView mapping(CreateNamedMapping(name.c_str(), kPage));
    EXPECT_EQ(mapping.mapping, nullptr);
    EXPECT_EQ(mapping.view.address, nullptr);
}

}  // namespace
}  // namespace orvane::platform
