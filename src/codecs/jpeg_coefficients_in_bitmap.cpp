#include "codecs/jpeg_coefficients_in_bitmap.h"

#include <algorithm>
#include <cstring>

#include <jerror.h>

namespace vistorra {
namespace {

// How many bands of blocks the coefficients are laid out ahead of the pixels. When libjpeg
// writes the pixels of band b it has made band b, and (for the context that smooth chroma
// upsampling needs) perhaps band b + 1; block smoothing reads the coefficients of the two bands
// on either side of the one it makes. So band b's pixels may overwrite the coefficients of
// band b - 3 and everything before; four is one band to spare.
constexpr std::size_t kBandsAhead = 4;

constexpr std::size_t kAlignment = 64; // SIMD loads of coefficient blocks want aligned rows

std::size_t roundUp(std::size_t value, std::size_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

std::uint8_t* alignUp(std::uint8_t* p)
{
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    return p + (roundUp(address, kAlignment) - address);
}

JpegCoefficientsInBitmap& storeOf(j_common_ptr info)
{
    return *static_cast<JpegCoefficientsInBitmap*>(info->client_data);
}

int componentOf(const JpegCoefficientsInBitmap& store, const JpegCoefficientArray* array)
{
    return static_cast<int>(array - store.arrays);
}

int outputRowsPerBand(const jpeg_decompress_struct& info)
{
#if JPEG_LIB_VERSION >= 70
    return info.max_v_samp_factor * info.min_DCT_v_scaled_size;
#else
    return info.max_v_samp_factor * info.min_DCT_scaled_size;
#endif
}

std::uint8_t* bandStart(const JpegCoefficientsInBitmap& store, JDIMENSION band)
{
    if (band >= store.firstBandInTail) {
        return store.tail + (band - store.firstBandInTail) * roundUp(store.bandBytes, kAlignment);
    }
    return store.bandsTop - (band + 1 + kBandsAhead) * store.bandSpacing;
}

jvirt_barray_ptr requestArray(j_common_ptr info, int pool, boolean preZero, JDIMENSION blocksPerRow,
                              JDIMENSION blockRows, JDIMENSION /*rows accessed at once*/)
{
    JpegCoefficientsInBitmap& store = storeOf(info);
    if (pool != JPOOL_IMAGE) {
        ERREXIT1(info, JERR_BAD_POOL_ID, pool);
    }
    if (store.arrayCount >= MAX_COMPONENTS) {
        ERREXIT2(info, JERR_COMPONENT_COUNT, store.arrayCount + 1, MAX_COMPONENTS);
    }
    JpegCoefficientArray& array = store.arrays[store.arrayCount++];
    array = JpegCoefficientArray{blocksPerRow, blockRows, preZero != FALSE, nullptr};
    return reinterpret_cast<jvirt_barray_ptr>(&array);
}

// The arrays are the components of the picture in order, one band of blocks per iMCU row: the
// only shape the layout knows how to place.
bool arraysMatchPicture(const JpegCoefficientsInBitmap& store, const jpeg_decompress_struct& info)
{
    if (store.arrayCount != info.num_components || info.total_iMCU_rows == 0) {
        return false;
    }
    for (int ci = 0; ci < store.arrayCount; ++ci) {
        const jpeg_component_info& component = info.comp_info[ci];
        const JpegCoefficientArray& array = store.arrays[ci];
        const auto vertical = static_cast<JDIMENSION>(component.v_samp_factor);
        if (vertical == 0 || array.blockRows != info.total_iMCU_rows * vertical ||
            array.blocksPerRow < component.width_in_blocks) {
            return false;
        }
    }
    return true;
}

// Fallback for shapes the layout does not know: each array on its own, as libjpeg would.
void realizeSeparately(j_common_ptr info, JpegCoefficientsInBitmap& store)
{
    for (int i = 0; i < store.arrayCount; ++i) {
        JpegCoefficientArray& array = store.arrays[i];
        array.rows = store.original.alloc_barray(info, JPOOL_IMAGE, array.blocksPerRow, array.blockRows);
        if (array.preZero) {
            for (JDIMENSION row = 0; row < array.blockRows; ++row) {
                std::memset(array.rows[row], 0, array.blocksPerRow * sizeof(JBLOCK));
            }
        }
    }
}

void realizeArrays(j_common_ptr info, JpegCoefficientsInBitmap& store)
{
    const auto& decompress = *reinterpret_cast<j_decompress_ptr>(info);
    if (!arraysMatchPicture(store, decompress)) {
        store.inBitmap = false;
        realizeSeparately(info, store);
        return;
    }

    store.bandBytes = 0;
    for (int ci = 0; ci < store.arrayCount; ++ci) {
        const auto vertical = static_cast<std::size_t>(decompress.comp_info[ci].v_samp_factor);
        store.bandBytes += vertical * store.arrays[ci].blocksPerRow * sizeof(JBLOCK);
    }
    const std::size_t pixelBand = static_cast<std::size_t>(outputRowsPerBand(decompress)) * store.stride;
    store.bandSpacing = roundUp(std::max(pixelBand, store.bandBytes), kAlignment);
    store.bandsTop = store.pixelsEnd - reinterpret_cast<std::uintptr_t>(store.pixelsEnd) % kAlignment;

    const JDIMENSION bands = decompress.total_iMCU_rows;
    const std::size_t room = static_cast<std::size_t>(store.bandsTop - store.pixelsBegin) / store.bandSpacing;
    const std::size_t fitting = room > kBandsAhead ? room - kBandsAhead : 0;
    store.firstBandInTail = static_cast<JDIMENSION>(std::min<std::size_t>(fitting, bands));

    const std::size_t tailBands = bands - store.firstBandInTail;
    const std::size_t tailBytes = tailBands * roundUp(store.bandBytes, kAlignment);
    store.tail = nullptr;
    if (tailBands > 0) {
        if (tailBytes > static_cast<std::size_t>(info->mem->max_memory_to_use)) {
            ERREXIT(info, JERR_NO_BACKING_STORE);
        }
        auto* block = static_cast<std::uint8_t*>(store.original.alloc_large(info, JPOOL_IMAGE, tailBytes + kAlignment));
        store.tail = alignUp(block);
    }
    store.inBitmap = true;

    bool preZero = false;
    for (int ci = 0; ci < store.arrayCount; ++ci) {
        JpegCoefficientArray& array = store.arrays[ci];
        preZero = preZero || array.preZero;
        array.rows = static_cast<JBLOCKARRAY>(
            store.original.alloc_small(info, JPOOL_IMAGE, array.blockRows * sizeof(JBLOCKROW)));
    }
    for (JDIMENSION band = 0; band < bands; ++band) {
        std::uint8_t* at = bandStart(store, band);
        if (preZero) {
            std::memset(at, 0, store.bandBytes);
        }
        for (int ci = 0; ci < store.arrayCount; ++ci) {
            JpegCoefficientArray& array = store.arrays[ci];
            const auto vertical = static_cast<JDIMENSION>(decompress.comp_info[ci].v_samp_factor);
            for (JDIMENSION row = 0; row < vertical; ++row) {
                array.rows[band * vertical + row] = reinterpret_cast<JBLOCKROW>(at);
                at += array.blocksPerRow * sizeof(JBLOCK);
            }
        }
    }
}

void realize(j_common_ptr info)
{
    JpegCoefficientsInBitmap& store = storeOf(info);
    store.original.realize_virt_arrays(info); // sample arrays, which stay libjpeg's own
    bool pending = false;
    for (int i = 0; i < store.arrayCount; ++i) {
        pending = pending || store.arrays[i].rows == nullptr;
    }
    if (pending) {
        realizeArrays(info, store);
    }
}

JBLOCKARRAY accessArray(j_common_ptr info, jvirt_barray_ptr handle, JDIMENSION firstRow, JDIMENSION rowCount,
                        boolean /*writable*/)
{
    JpegCoefficientsInBitmap& store = storeOf(info);
    auto* array = reinterpret_cast<JpegCoefficientArray*>(handle);
    if (array->rows == nullptr || firstRow > array->blockRows || rowCount > array->blockRows - firstRow) {
        ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
    }
    if (store.inBitmap) {
        const auto& decompress = *reinterpret_cast<j_decompress_ptr>(info);
        const auto vertical = static_cast<JDIMENSION>(decompress.comp_info[componentOf(store, array)].v_samp_factor);
        const JDIMENSION band = firstRow / vertical;
        const std::uint8_t* written =
            store.pixelsEnd - static_cast<std::size_t>(decompress.output_scanline) * store.stride;
        if (band < store.firstBandInTail && bandStart(store, band) + store.bandBytes > written) {
            ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS); // pixels already stand where these coefficients were
        }
    }
    return array->rows + firstRow;
}

} // namespace

void placeJpegCoefficientsInBitmap(j_decompress_ptr info, JpegCoefficientsInBitmap& store, Bitmap& bitmap)
{
    store = JpegCoefficientsInBitmap{};
    store.original = *info->mem;
    store.stride = bitmap.stride();
    store.pixelsBegin = bitmap.row(bitmap.height() - 1);
    store.pixelsEnd = bitmap.row(0) + bitmap.stride();
    info->client_data = &store;
    info->mem->request_virt_barray = requestArray;
    info->mem->realize_virt_arrays = realize;
    info->mem->access_virt_barray = accessArray;
}

void finishJpegCoefficientsInBitmap(JpegCoefficientsInBitmap& store, Bitmap& bitmap)
{
    if (store.inBitmap && store.firstBandInTail > 0) {
        bitmap.clearRowPadding();
    }
}

} // namespace vistorra
