// A complete state PROM for the vector generator, and the display-list format it implements.
//
// PROM layout: address bit 7 = NOT halt, bits 6-4 = instruction kind (op), bits 3-0 = state;
// data bits 3-0 = next state (bit 3 set: 8-11 fetch a byte, 12-15 run strobe 0-3). Only the
// low nibbles are used; the upper nibbles are free (0 here) for forcing a CRC.
//
// Display lists live in vector memory from address 0, where Go starts (main RAM 0x0000 on
// the board). Every instruction is two or four bytes, opcode byte first, so instructions
// stay on even (word) addresses.
// The opcode byte's bits 7-5 are the op; its bits 4-0 are data bits 12-8 of Y (or of the
// 13-bit word address for jump and call). Components are 13-bit two's complement (bit 12 the
// sign); the beam moves by bits 12-3 of each, so bits 2-0 only count after normalisation.
// Y grows upwards in the list (the beam's Y coordinate moves by -dy).
//
//   op 0  long vector, 4 bytes:
//           [000 y12..y8] [y7..y0] [i2 i1 i0 x12  x11..x8] [x7..x0]
//         i2-i0 = intensity index bits 3-1 (bit 0 of the index is x12 and has no weight).
//         Normalised, then binScale timer halvings; length 32768 - timer eighths of a cycle.
//   op 1  halt, 2 bytes: [0x20] [any]. Ends the list; no point.
//   op 2  short vector, 2 bytes:
//           [010 y12..y8] [i2 i1 i0 x12  x11..x8]
//         Y and X data bits 7-0 are 0: a short vector moves in steps of 32 units of the long
//         form, on the timer's short range (length 256 - (timer & 0xFF)).
//   op 3  colour, 2 bytes: [0110 c3..c0] [intensity 0-255]; colour bits c2 red, c1 green,
//         c0 blue (c3 kept, unused).
//         scale, 2 bytes:  [0111 0 b2..b0] [scale 0-255]; binScale = b2..b0 (0-7 halvings),
//         linear factor 255 - scale.
//   op 4  centre, 2 bytes: [0x80] [0x00]. Beam to (125, 140), a blank point. Both data bytes
//         should be 0: the normalisation run first then makes the settle time 1/8 cycle.
//   op 5  call, 2 bytes: [101 a12..a8] [a7..a0]: pushes the address after the call, jumps to
//         byte address a * 2. Four return slots; deeper nesting overwrites the slot four
//         levels up.
//   op 6  return, 2 bytes: [0xC0] [any].
//   op 7  jump, 2 bytes: [111 a12..a8] [a7..a0]: to byte address a * 2.
//
// Vectors are drawn with the intensity of the last colour instruction (0 until the first),
// weighted by the vector's intensity index.
// Each state step costs one processor cycle; a vector adds its drawing time.
#pragma once

#include <array>
#include <cstdint>

namespace testsupport {

// PROM state numbers.
inline constexpr uint8_t kFetchYLow = 8;    // dvy bits 7-0
inline constexpr uint8_t kFetchOpcode = 9;  // op, dvy bits 12-8
inline constexpr uint8_t kFetchXLow = 10;   // dvx bits 7-0
inline constexpr uint8_t kFetchXHigh = 11;  // intensity index, dvx bits 12-8
inline constexpr uint8_t kStrobe0 = 12;     // normalise / push
inline constexpr uint8_t kStrobe1 = 13;     // binary scale / stack pointer
inline constexpr uint8_t kStrobe2 = 14;     // colour, scale / jump, return
inline constexpr uint8_t kStrobe3 = 15;     // draw, centre / halt

std::array<uint8_t, 256> StatePROM();

// Display-list encoders for the format above (bytes in memory order).
std::array<uint8_t, 4> LongVector(int dx, int dy, int intensityIndex);   // 13-bit components
std::array<uint8_t, 2> ShortVector(int dx, int dy, int intensityIndex);  // -16..15 each
std::array<uint8_t, 2> Colour(int colourBits, int intensity);
std::array<uint8_t, 2> Scale(int binScale, int linearScale);
std::array<uint8_t, 2> Centre();
std::array<uint8_t, 2> Halt();
std::array<uint8_t, 2> Call(uint16_t byteAddress);  // even address below 0x4000
std::array<uint8_t, 2> Return();
std::array<uint8_t, 2> Jump(uint16_t byteAddress);

}  // namespace testsupport
