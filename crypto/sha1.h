// SHA-1 for the key derivation of encrypted archives.
//
// Two properties differ from a general-purpose hash interface, because the
// key derivation of older archives depends on them:
//  - keepInput = false lets an update transform whole 64-byte blocks of the
//    caller's data in place: afterwards word k of such a block holds the
//    message schedule word W[64 + k] (k = 0..15) in machine byte order, and a
//    later update that passes the same buffer hashes the changed bytes.
//    keepInput = true never changes the caller's data (the transform works in
//    one process-wide 64-byte area instead).
//  - the digest is delivered as five 32-bit words H0..H4.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vx {

struct Sha1Context {
  uint32_t state[5];   // chaining values H0..H4
  uint32_t countLow;   // number of message bits processed, low half
  uint32_t countHigh;  // and high half
  uint8_t block[64];   // partial input block
};

void Sha1Init(Sha1Context& ctx);
// With keepInput false `data` may be changed (see above).
void Sha1Update(Sha1Context& ctx, uint8_t* data, size_t length, bool keepInput);
// Hashing of data the caller does not want changed.
inline void Sha1Update(Sha1Context& ctx, const uint8_t* data, size_t length) {
  Sha1Update(ctx, const_cast<uint8_t*>(data), length, true);
}
// Pads, writes H0..H4 to digest and wipes the context.
void Sha1Final(Sha1Context& ctx, uint32_t digest[5], bool keepInput);
// One compression of a 64-byte block into state.
void Sha1Transform(uint32_t state[5], uint8_t* block, bool keepInput);

// ---- the forms behind Sha1Transform, for tests and benchmarks ----
// Both compress `in` into state and write W[64..79] (machine order) to
// `schedule`, which may be `in` itself. The hardware form needs
// Sha1HasHardware(); the results are identical.
void Sha1CompressPortable(uint32_t state[5], const uint8_t* in, uint8_t* schedule);
void Sha1CompressHardware(uint32_t state[5], const uint8_t* in, uint8_t* schedule);
bool Sha1HasHardware();
// The process-wide work area of the hands-off transform.
const uint8_t* Sha1WorkArea();

}  // namespace vx
