// The plain plane writer: up to four dot planes planeStride bytes apart, one
// dot per bit, the first dot of a byte in its top bit.  The first byte keeps
// its bits before bitOffset; a partly filled last byte is stored with zeros
// after the band.  packed_planes.h is its fast twin for four planes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavrin {

// Dot sets: bit k for plane k.
inline constexpr unsigned kCyan = 1u, kMagenta = 2u, kYellow = 4u, kBlack = 8u;

class PlaneWriter {
public:
    PlaneWriter(std::uint8_t* planes, std::uint32_t planeStride, std::int32_t bitOffset, int planeCount)
        : planes_(planes), stride_(planeStride), count_(planeCount),
          mask_(static_cast<std::uint8_t>(0x80u >> bitOffset)) {
        const auto keep = static_cast<std::uint8_t>(0xFF00u >> bitOffset);
        for (int k = 0; k < count_; ++k)
            bytes_[k] = bitOffset > 0 ? static_cast<std::uint8_t>(planes_[k * stride_] & keep) : 0;
    }

    // Sets the current dot of a plane.
    void dot(int plane) { bytes_[plane] = static_cast<std::uint8_t>(bytes_[plane] | mask_); }

    // Moves to the next dot, storing a full byte.
    void advance() {
        mask_ = static_cast<std::uint8_t>(mask_ >> 1);
        if (mask_ != 0) return;
        store();
        ++index_;
        for (int k = 0; k < count_; ++k) bytes_[k] = 0;
        mask_ = 0x80;
    }

    // The current dot of every plane in dots, then the next dot.
    void put(unsigned dots) {
        for (int k = 0; k < count_; ++k)
            if (dots & (1u << k)) dot(k);
        advance();
    }

    void finish() {
        if (mask_ != 0x80) store();
    }

private:
    void store() {
        for (int k = 0; k < count_; ++k) planes_[k * stride_ + index_] = bytes_[k];
    }

    std::uint8_t* planes_;
    std::size_t stride_;
    int count_;
    std::uint8_t mask_;
    std::size_t index_ = 0;
    std::uint8_t bytes_[4] = {0, 0, 0, 0};
};

}  // namespace kavrin
