// Bit writer for up to four dot planes: first dot of a byte in its top bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavrin {

class PlaneBits {
public:
    // Starts at bit bitOffset (0..7) of each plane's first byte, keeping the
    // bits before it.
    PlaneBits(std::uint8_t* planes, std::uint32_t planeStride, int planeCount, int bitOffset)
        : count_(planeCount), mask_(static_cast<std::uint8_t>(0x80u >> bitOffset)) {
        const auto keep = static_cast<std::uint8_t>(~((mask_ << 1) - 1));
        for (int k = 0; k < count_; ++k) {
            plane_[k] = planes + static_cast<std::size_t>(k) * planeStride;
            acc_[k] = keep != 0 ? static_cast<std::uint8_t>(plane_[k][0] & keep) : std::uint8_t{0};
        }
    }

    // Sets the current bit in each plane named in dots (bit k = plane k) and
    // moves to the next bit, storing full bytes.
    void put(unsigned dots) {
        for (int k = 0; k < count_; ++k) {
            if (dots & (1u << k)) acc_[k] = static_cast<std::uint8_t>(acc_[k] | mask_);
        }
        mask_ = static_cast<std::uint8_t>(mask_ >> 1);
        if (mask_ == 0) {
            for (int k = 0; k < count_; ++k) {
                *plane_[k]++ = acc_[k];
                acc_[k] = 0;
            }
            mask_ = 0x80;
        }
    }

    // Stores a partly filled last byte; its bits after the last dot are 0.
    void finish() {
        if (mask_ == 0x80) return;
        for (int k = 0; k < count_; ++k) *plane_[k] = acc_[k];
    }

private:
    int count_;
    std::uint8_t mask_;
    std::uint8_t* plane_[4] = {};
    std::uint8_t acc_[4] = {};
};

inline constexpr unsigned kCyan = 1u, kMagenta = 2u, kYellow = 4u, kBlack = 8u;

}  // namespace kavrin
