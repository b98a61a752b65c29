// The preset record's parameter array is filled by the preset saver in one
// library and freed by the caller in another, so its storage protocol must
// hold on its own: growth keeps the values, clearing keeps the storage, an
// all-null array is a valid empty one.
#include "modulon/interfaces/ServiceInterfaces.h"

#include <gtest/gtest.h>

namespace {

PresetParameter NumberParameter(float number)
{
    PresetParameter p{};
    p.value.number = number;
    p.type = ParamType::Number;
    return p;
}

TEST(PresetParameters, GrowthKeepsEveryValueInOrder)
{
    EffectPreset preset{};
    ASSERT_EQ(PresetParameterCount(preset.parameters), 0u);

    constexpr int kCount = 10001; // past the loader's limit, through several regrowths
    for (int i = 0; i < kCount; ++i)
        ASSERT_TRUE(AppendPresetParameter(preset.parameters, NumberParameter(static_cast<float>(i))));

    ASSERT_EQ(PresetParameterCount(preset.parameters), static_cast<size_t>(kCount));
    EXPECT_LE(preset.parameters.last, preset.parameters.storageEnd);
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(preset.parameters.first[i].value.number, static_cast<float>(i));
        ASSERT_EQ(preset.parameters.first[i].type, ParamType::Number);
    }
    FreePresetParameters(preset.parameters);
}

TEST(PresetParameters, ClearKeepsStorageAndFreeEmptiesTheArray)
{
    PresetParameterArray array{};
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(AppendPresetParameter(array, NumberParameter(1.0f)));
    PresetParameter* const storage = array.first;
    PresetParameter* const storageEnd = array.storageEnd;

    ClearPresetParameters(array);
    EXPECT_EQ(PresetParameterCount(array), 0u);
    EXPECT_EQ(array.first, storage);
    EXPECT_EQ(array.storageEnd, storageEnd);

    ASSERT_TRUE(AppendPresetParameter(array, NumberParameter(2.0f)));
    EXPECT_EQ(array.first, storage); // reused, not reallocated
    EXPECT_EQ(array.first[0].value.number, 2.0f);

    FreePresetParameters(array);
    EXPECT_EQ(array.first, nullptr);
    EXPECT_EQ(array.last, nullptr);
    EXPECT_EQ(array.storageEnd, nullptr);
    FreePresetParameters(array); // freeing an empty array is harmless
    EXPECT_EQ(PresetParameterCount(array), 0u);
}

} // namespace
