/*
 * Tests PsStores, which holds four stores (Ram, Implementation, Factory, Rom) and chooses among
 * them with a bit mask. Read and Size answer from the first store in search order that is in the
 * mask and holds the key. Write goes to the first writable store in the mask. Clear removes the
 * key from every writable store in the mask. In these cases a zero mask acts on Ram, and masks
 * with bits above 0x000F are refused with kStatusBadReq.
 */
#include "adapter/PsStores.h"

#include <gtest/gtest.h>

namespace adapter {
namespace {

constexpr uint16_t kKey = 0x0299;

// One key held in a chosen set of stores, each with a value naming it.
PsStores StoresHolding(const std::vector<Store>& holders) {
    PsStores stores;
    for (Store store : holders) {
        // The stored value is 0x100 plus the store's bit, so a read shows which store answered.
        stores.Replace(store, {{kKey, {static_cast<uint16_t>(0x100 + StoreBit(store))}}});
    }
    return stores;
}

struct ReadCase {
    std::vector<Store> holders;
    uint16_t mask;
    link::ChipStatus status;
    uint16_t fromBit;  // the store bit the value came from
};

TEST(PsStoresTest, ReadTakesTheFirstStoreOfTheMaskInRamImplementationFactoryRomOrder) {
    // With all four stores holding the key, mask 0x0007 skips Ram and answers from Implementation.
    // Mask 0x0000 answers from Ram. Ram holding the key does not help a mask that leaves Ram out.
    const ReadCase cases[] = {
        {{Store::Ram, Store::Implementation, Store::Factory, Store::Rom},
         0x0000,
         link::kStatusOk,
         link::kStoreRam},
        {{Store::Ram, Store::Implementation, Store::Factory, Store::Rom},
         0x0007,
         link::kStatusOk,
         link::kStoreImplementation},
        {{Store::Factory, Store::Rom}, 0x0007, link::kStatusOk, link::kStoreFactory},
        {{Store::Implementation, Store::Rom}, 0x0004, link::kStatusOk, link::kStoreRom},
        {{Store::Rom}, 0x000F, link::kStatusOk, link::kStoreRom},
        {{Store::Ram}, 0x0007, link::kStatusNoValue, 0},
        {{}, 0x0000, link::kStatusNoValue, 0},
        {{Store::Implementation}, 0x0010, link::kStatusBadReq, 0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << c.mask);
        const PsStores stores = StoresHolding(c.holders);
        Value value;
        EXPECT_EQ(stores.Read(kKey, c.mask, 1, value), c.status);
        // size starts at 99 so the test can see that Size wrote it.
        uint16_t size = 99;
        EXPECT_EQ(stores.Size(kKey, c.mask, size), c.status);
        if (c.status == link::kStatusOk) {
            EXPECT_EQ(value, Value{static_cast<uint16_t>(0x100 + c.fromBit)});
            EXPECT_EQ(size, 1);
        }
    }
}

TEST(PsStoresTest, ReadIntoTooSmallABufferIsTooBigAndZeroWordValuesReadAsEmpty) {
    PsStores stores;
    stores.Replace(Store::Implementation, {{1, {1, 2, 3}}, {2, {}}});
    Value value{7};
    // A buffer of 2 words for a 3-word value gives kStatusTooBig and leaves value as it was.
    EXPECT_EQ(stores.Read(1, 0x0001, 2, value), link::kStatusTooBig);
    EXPECT_EQ(value, Value{7});
    EXPECT_EQ(stores.Read(1, 0x0001, 3, value), link::kStatusOk);
    EXPECT_EQ(value, (Value{1, 2, 3}));
    // A key stored with zero words reads as Ok with an empty value and a size of 0, not as
    // NoValue.
    EXPECT_EQ(stores.Read(2, 0x0001, 0, value), link::kStatusOk);
    EXPECT_TRUE(value.empty());
    uint16_t size = 99;
    EXPECT_EQ(stores.Size(2, 0x0001, size), link::kStatusOk);
    EXPECT_EQ(size, 0);
}

struct WriteCase {
    uint16_t mask;
    link::ChipStatus status;
    Store target;
};

TEST(PsStoresTest, WriteGoesToTheFirstWritableStoreOfTheMask) {
    const WriteCase cases[] = {
        {0x0000, link::kStatusOk, Store::Ram},
        {0x000F, link::kStatusOk, Store::Ram},
        {0x0007, link::kStatusOk, Store::Implementation},
        {0x0001, link::kStatusOk, Store::Implementation},
        {0x0006, link::kStatusOk, Store::Factory},
        {0x0002, link::kStatusOk, Store::Factory},
        {0x0004, link::kStatusReadOnly, Store::Rom},
        {0x0011, link::kStatusBadReq, Store::Rom},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << c.mask);
        PsStores stores;
        // written is preset to Rom and is checked only on Ok, since a refused write need not set
        // it.
        Store written = Store::Rom;
        EXPECT_EQ(stores.Write(kKey, c.mask, {0x483e}, &written), c.status);
        // Only the target store may hold the key afterwards. A refused write leaves every store
        // untouched.
        for (Store store : kSearchOrder) {
            const bool holds = stores.Contents(store).count(kKey) != 0;
            EXPECT_EQ(holds, c.status == link::kStatusOk && store == c.target) << StoreName(store);
        }
        if (c.status == link::kStatusOk) {
            EXPECT_EQ(written, c.target);
        }
    }
}

TEST(PsStoresTest, WriteKeepsUpTo255WordsAndZeroWords) {
    PsStores stores;
    // 255 words is the largest value accepted. 256 is refused, and the key is not stored at all.
    EXPECT_EQ(stores.Write(1, 0x0001, Value(255, 0xAAAA), nullptr), link::kStatusOk);
    EXPECT_EQ(stores.Write(2, 0x0001, Value(256, 0xAAAA), nullptr), link::kStatusTooBig);
    EXPECT_EQ(stores.Write(3, 0x0001, Value{}, nullptr), link::kStatusOk);
    EXPECT_EQ(stores.Contents(Store::Implementation).count(2), 0u);
    EXPECT_EQ(stores.Contents(Store::Implementation).at(3), Value{});
}

TEST(PsStoresTest, ClearRemovesFromEveryWritableStoreOfTheMaskAndAbsentIsOk) {
    PsStores stores;
    for (Store store : kSearchOrder) stores.Replace(store, {{kKey, {1}}});
    std::vector<Store> changed;
    // Mask 0x0003 covers Implementation and Factory. changed lists them in search order, and Ram
    // and Rom keep the key.
    EXPECT_EQ(stores.Clear(kKey, 0x0003, &changed), link::kStatusOk);
    EXPECT_EQ(changed, (std::vector<Store>{Store::Implementation, Store::Factory}));
    EXPECT_EQ(stores.Contents(Store::Ram).count(kKey), 1u);
    EXPECT_EQ(stores.Contents(Store::Rom).count(kKey), 1u);

    changed.clear();
    // Clearing a key that is already gone still returns Ok, and no store is reported as changed.
    EXPECT_EQ(stores.Clear(kKey, 0x0001, &changed), link::kStatusOk);
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(stores.Clear(kKey, 0x0000, &changed), link::kStatusOk);
    EXPECT_EQ(changed, std::vector<Store>{Store::Ram});
    EXPECT_EQ(stores.Contents(Store::Rom).count(kKey), 1u);
    // Rom alone in the mask has nothing writable, so Clear is refused as read-only rather than
    // treated as a no-op.
    EXPECT_EQ(stores.Clear(kKey, 0x0004, &changed), link::kStatusReadOnly);
    EXPECT_EQ(stores.Clear(kKey, 0x8001, &changed), link::kStatusBadReq);
}

}  // namespace
}  // namespace adapter
