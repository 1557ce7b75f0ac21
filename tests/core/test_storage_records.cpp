// Compressed-data records: every filter type round-trips, the filters store
// what they should, and damaged records fail visibly.
#include "core/inflate_records.h"
#include "tests/core/storage_corpus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Inflate* Make(const char* kind, const Bytes& x) {
    const char* p = (const char*)x.data();
    unsigned n = (unsigned)x.size();
    std::string k = kind;
    if (k == "normal") return InflateNormal(p, n);
    if (k == "quick") return InflateQuick(p, n);
    if (k == "wav") return InflateWav(p, n);
    if (k == "sub") return InflateSub(p, n);
    if (k == "sub4") return InflateSub4(p, n);
    return InflateSub3(p, n);
}

// The bytes a record holds before the inverse filter.
Bytes Unfiltered(const Inflate* r) {
    Inflate plain = *r;
    plain.type = 0;
    char* out = DeflateDatas(&plain);
    Bytes b(out, out + r->size);
    free(out);
    return b;
}

TEST(StorageRecords, EveryTypeRoundTripsEveryInput) {
    const char* kinds[] = {"normal", "quick", "wav", "sub", "sub4", "sub3"};
    const int types[] = {0, 0, 1, 2, 3, 4};
    for (const CorpusItem& item : StorageCorpus()) {
        for (int k = 0; k < 6; k++) {
            SCOPED_TRACE(item.name + " " + kinds[k]);
            Bytes copy = item.data;
            Inflate* r = Make(kinds[k], copy);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->type, types[k]);
            EXPECT_EQ(r->size, (int)item.data.size());
            EXPECT_TRUE(copy == item.data);  // the caller's data is not changed
            char* out = DeflateDatas(r);
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(TheClassForCompatibility.error, LZ_OK);
            EXPECT_TRUE(Bytes(out, out + r->size) == item.data);
            free(out);
            FreeInflate(r);
        }
    }
}

TEST(StorageRecords, FiltersStoreTheDifferences) {
    struct Case {
        const char* kind;
        Bytes in, stored;
    };
    const Case cases[] = {
        {"sub", {10, 12, 15}, {10, 2, 3}},
        {"sub4", {1, 2, 3, 4, 11, 22, 33, 44}, {1, 2, 3, 4, 10, 20, 30, 40}},
        {"sub3", {5, 6, 7, 6, 6, 6, 0}, {5, 6, 7, 1, 0, 255, 250}},
        {"wav", {0x00, 0x01, 0x01, 0x02}, {0x00, 0x01, 0x01, 0x01}},
        // Low bytes 0x10, 0x20 (difference 0x10), high bytes 0xFF, 0x00
        // (difference 0x01, with no borrow into the low bytes).
        {"wav", {0x10, 0xFF, 0x20, 0x00}, {0x10, 0x10, 0xFF, 0x01}},
        // An odd last byte follows the planes as it is.
        {"wav", {1, 2, 4, 6, 9}, {1, 3, 2, 4, 9}},
        {"wav", {7}, {7}},
        {"sub4", {1, 2}, {1, 2}},
    };
    for (const Case& c : cases) {
        Inflate* r = Make(c.kind, c.in);
        EXPECT_TRUE(Unfiltered(r) == c.stored) << c.kind;
        char* out = DeflateDatas(r);
        EXPECT_TRUE(Bytes(out, out + r->size) == c.in) << c.kind;
        free(out);
        FreeInflate(r);
    }
}

TEST(StorageRecords, InflateDatasTypes) {
    Bytes x = CorpusSourceText(3000);
    Inflate* a = InflateDatas((const char*)x.data(), (unsigned)x.size(), 0);
    Inflate* b = InflateDatas((const char*)x.data(), (unsigned)x.size(), 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->type, 0);
    EXPECT_EQ(b->type, 1);
    EXPECT_EQ(InflateDatas((const char*)x.data(), (unsigned)x.size(), 2), nullptr);
    FreeInflate(a);
    FreeInflate(b);
}

TEST(StorageRecords, EmptyRecordGivesAnEmptyBuffer) {
    Inflate* r = InflateNormal("", 0);
    EXPECT_EQ(r->packed, 1);
    char* out = DeflateDatas(r);
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(TheClassForCompatibility.error, LZ_OK);
    free(out);
    FreeInflate(r);
}

TEST(StorageRecords, DamagedRecordsFailVisibly) {
    Bytes x = CorpusImageRows(64, 32, 1);
    Inflate* r = InflateSub4((const char*)x.data(), (unsigned)x.size());
    ASSERT_NE(r, nullptr);

    // Packed bytes cut short: the decoded part is right, the rest zeros.
    Inflate* plain = InflateNormal((const char*)x.data(), (unsigned)x.size());
    Inflate cut = *plain;
    cut.packed = plain->packed / 2;
    char* out = DeflateDatas(&cut);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(TheClassForCompatibility.error, LZ_ERROR_TRUNCATED);
    EXPECT_EQ(memcmp(out, x.data(), 100), 0);
    EXPECT_EQ((unsigned char)out[plain->size - 1], 0);
    free(out);
    FreeInflate(plain);

    // A size that the packed bytes cannot hold, negative counts, unknown types.
    Inflate huge = *r;
    huge.size = 0x7FFFFFFF;
    Inflate negative = *r;
    negative.packed = -5;
    Inflate badType = *r;
    badType.type = 9;
    Inflate noData = *r;
    noData.data = nullptr;
    for (Inflate* bad : {&huge, &negative, &badType, &noData}) {
        EXPECT_EQ(DeflateDatas(bad), nullptr);
        EXPECT_EQ(TheClassForCompatibility.error, LZ_ERROR_SIZE);
    }
    EXPECT_EQ(DeflateDatas(nullptr), nullptr);

    // A stream that ends before the size it claims.
    Inflate longer = *r;
    longer.size = r->size + 100;
    out = DeflateDatas(&longer);
    ASSERT_NE(out, nullptr);
    EXPECT_NE(TheClassForCompatibility.error, LZ_OK);
    free(out);
    FreeInflate(r);
}

}  // namespace
