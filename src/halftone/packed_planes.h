// Four dot planes written through one 32-bit word, for the fast halftone
// kernels of both engines.
//
// Plane k's byte under construction is byte k of the word; a dot shifts the
// whole word left by one and sets bit 8k for plane k.  Eight shifts from an
// empty word move a byte's first bit from 8k to 8k + 7, never into the next
// byte.  The first byte of a band keeps its top bitOffset bits (shifted down
// by the bits still to come); a partly filled last byte is shifted up into
// place with zeros after the band, as the plain plane writers do.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavrin {

class PackedPlanes {
public:
    PackedPlanes(std::uint8_t* planes, std::uint32_t planeStride, std::int32_t bitOffset)
        : planes_(planes), stride_(planeStride), left_(8 - bitOffset) {
        if (bitOffset > 0)
            for (std::size_t k = 0; k < 4; ++k)
                acc_ |= static_cast<std::uint32_t>(planes_[k * stride_] >> left_) << (8 * k);
    }
    // dots: bit 8k set for a dot on plane k.
    void put_packed(std::uint32_t dots) {
        acc_ = (acc_ << 1) | dots;
        if (--left_ == 0) {
            store();
            ++planes_;
            acc_ = 0;
            left_ = 8;
        }
    }
    // n dots (1 .. bits_left()) at once: byte k holds plane k's n dots,
    // the first in bit n - 1.
    void put_bits(std::uint32_t dots, int n) {
        acc_ = (acc_ << n) | dots;
        left_ -= n;
        if (left_ == 0) {
            store();
            ++planes_;
            acc_ = 0;
            left_ = 8;
        }
    }
    // Dots still to come in the current byte.
    int bits_left() const { return left_; }
    // dots: bit k set for a dot on plane k (0..15).
    void put(std::uint32_t dots) { put_packed(kSpread[dots]); }
    void finish() {
        if (left_ == 8) return;
        acc_ <<= left_;
        store();
    }

private:
    void store() {
        planes_[0] = static_cast<std::uint8_t>(acc_);
        planes_[stride_] = static_cast<std::uint8_t>(acc_ >> 8);
        planes_[2 * stride_] = static_cast<std::uint8_t>(acc_ >> 16);
        planes_[3 * stride_] = static_cast<std::uint8_t>(acc_ >> 24);
    }
    static constexpr std::uint32_t kSpread[16] = {
        0x00000000, 0x00000001, 0x00000100, 0x00000101, 0x00010000, 0x00010001,
        0x00010100, 0x00010101, 0x01000000, 0x01000001, 0x01000100, 0x01000101,
        0x01010000, 0x01010001, 0x01010100, 0x01010101};
    std::uint8_t* planes_;
    std::size_t stride_;
    int left_;
    std::uint32_t acc_ = 0;
};

}  // namespace kavrin
