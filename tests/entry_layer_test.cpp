// The entry layer the modules share (mex/entry.h), run as an entry of the
// test host: the call's memory at its capacity, and errors raised with
// their identifier after freeing it.
#include <gtest/gtest.h>

#include "host/fake_host.h"
#include "mex/entry.h"

namespace {

// Takes every block the room holds, then one more by each way in.
void fillTheRoom(int, mxArray*[], int, const mxArray*[])
{
    Scratch s = {{}, 0};
    for (int k = 0; k < kScratchBlocks; ++k)
        EXPECT_NE(scratchAlloc(8, &s), nullptr) << k;
    EXPECT_EQ(scratchAlloc(8, &s), nullptr);
    EXPECT_FALSE(keepBlock(&s, mxMalloc(8))); // freed at once
    EXPECT_TRUE(keepBlock(&s, nullptr));
    EXPECT_EQ(s.count, kScratchBlocks);
    freeScratch(&s);
    EXPECT_EQ(s.count, 0);
}

void raiseWithBlocks(int nlhs, mxArray*[], int, const mxArray*[])
{
    Scratch s = {{}, 0};
    for (int k = 0; k < 3; ++k)
        scratchAlloc(8, &s);
    raiseError(&s, nlhs == 1 ? "ravlo:test" : nullptr, "%d blocks, %s", 3, "freed");
}

} // namespace

TEST(EntryLayer, TheCallsMemoryStopsAtItsRoomAndIsFreed)
{
    const host::Result r = host::callEntry(fillTheRoom, 0, {});
    EXPECT_FALSE(r.errored) << r.error;
    EXPECT_EQ(r.unfreed, 0);
}

TEST(EntryLayer, AnErrorIsRaisedWithItsIdentifierAfterFreeingTheMemory)
{
    const host::Result withId = host::callEntry(raiseWithBlocks, 1, {});
    EXPECT_TRUE(withId.errored);
    EXPECT_EQ(withId.errorId, "ravlo:test");
    EXPECT_EQ(withId.error, "3 blocks, freed");
    EXPECT_EQ(withId.unfreed, 0);
    const host::Result without = host::callEntry(raiseWithBlocks, 0, {});
    EXPECT_TRUE(without.errored);
    EXPECT_EQ(without.errorId, "");
    EXPECT_EQ(without.error, "3 blocks, freed");
    EXPECT_EQ(without.unfreed, 0);
}
