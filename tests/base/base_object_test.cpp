/*
 * Tests BaseObject's reference counting and its byte accounting. Sized is exactly 1000 bytes, so
 * each expected TrackedSize is plain arithmetic. An object made with new starts at a count of 1
 * and is destroyed by the Release that reaches 0. Deleting it while the count is above zero prints
 * a one-line warning on standard error.
 */
#include "base/base_object.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace dunecast {
namespace {

// An object of exactly 1000 bytes that says when it is destroyed.
class Sized final : public BaseObject {
 public:
  explicit Sized(bool* destroyed) : destroyed_(destroyed) {}
  // The flag lets the tests see the moment of destruction without touching freed memory.
  ~Sized() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
  // The array pads the object to exactly 1000 bytes. The static_assert below stops the build if
  // BaseObject's size or padding makes that false.
  [[maybe_unused]] char
      payload_[1000 - sizeof(BaseObject) - sizeof(bool*)];  // only its size counts
};
static_assert(sizeof(Sized) == 1000);

// AddRef and Release return the count after the change. Standard error is captured to show that
// the normal path to zero warns nothing.
TEST(BaseObjectTest, ReleaseDestroysAtZeroWithoutWarning) {
  bool destroyed = false;
  auto* object = new Sized(&destroyed);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->RefCount(), 1u);
  EXPECT_EQ(object->AddRef(), 2u);

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(BaseObjectTest, TracksItsOwnSizeAndItsBuffers) {
  bool destroyed = false;
  auto* object = new Sized(&destroyed);
  // An object made with new starts at its own size. A tracked buffer of 64 adds 64, giving 1064,
  // and FreeTracked(nullptr) changes nothing.
  EXPECT_EQ(object->TrackedSize(), 1000);
  void* buffer = object->AllocTracked(64);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(object->TrackedSize(), 1064);
  object->FreeTracked(buffer);
  EXPECT_EQ(object->TrackedSize(), 1000);
  object->FreeTracked(nullptr);
  EXPECT_EQ(object->TrackedSize(), 1000);
  // Release takes the count from 1 to 0, which frees the object.
  object->Release();
}

TEST(BaseObjectTest, DeletingALiveObjectWarnsWithCountAddressAndTrackedSize) {
  bool destroyed = false;
  auto* object = new Sized(&destroyed);
  void* buffer = object->AllocTracked(64);
  ASSERT_NE(buffer, nullptr);
  char address[64];
  // The address is formatted with %p so that it can be compared with the text of the warning.
  std::snprintf(address, sizeof address, "%p", static_cast<void*>(object));

  ::testing::internal::CaptureStderr();
  // The count is still 1 here. The warning reports 1000 + 64 = 1064 because the buffer was never
  // freed.
  delete object;
  const std::string warning = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(warning,
            std::string("WARNING: BaseObject was deleted without Release()! (Cnt: 1) Loc: ") +
                address + ", Size: 1064 bytes.\n");

  // Any object can give the orphaned buffer back.
  bool helper_destroyed = false;
  auto* helper = new Sized(&helper_destroyed);
  helper->FreeTracked(buffer);
  // The freed bytes come off whichever object frees them: 1000 - 64 = 936.
  EXPECT_EQ(helper->TrackedSize(), 1000 - 64);
  helper->Release();
}

TEST(BaseObjectTest, ObjectNotMadeByItsAllocatorTracksNothing) {
  bool destroyed = false;
  ::testing::internal::CaptureStderr();
  {
    // A stack object was not made by the allocator, so its tracked size is 0. Leaving the scope
    // deletes it at count 1, which still warns.
    Sized local(&destroyed);
    EXPECT_EQ(local.TrackedSize(), 0);
  }
  const std::string warning = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(warning.find("(Cnt: 1)"), std::string::npos);
  EXPECT_NE(warning.find("Size: 0 bytes."), std::string::npos);
}

}  // namespace
}  // namespace dunecast
