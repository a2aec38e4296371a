#pragma once
// The packed stream of the block coder, shared by the coder and its decoder: a u32
// little-endian length word (its own 4 bytes included), then codes packed most significant
// bit first. Codes 0 to 255 are bytes, the control codes below steer the stream, and codes
// from kFirstEntry on name dictionary entries in the order they were made. Codes start at
// kFirstCodeWidth bits and widen to at most kLastCodeWidth.

#include <cstdint>

namespace dunecast {

constexpr uint32_t kStreamLengthBytes = 4;
constexpr uint32_t kCodeEnd = 256;    // the stream ends
constexpr uint32_t kCodeWiden = 257;  // codes grow by one bit
constexpr uint32_t kCodeReset = 258;  // the dictionary starts over
constexpr uint32_t kFirstEntry = 259;
constexpr uint32_t kLastEntry = 32767;  // the coder resets after making this entry
constexpr uint32_t kCodeLimit = 32768;  // every code fits in kLastCodeWidth bits
constexpr int kFirstCodeWidth = 9;
constexpr int kLastCodeWidth = 15;

}  // namespace dunecast
