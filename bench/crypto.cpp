// Key derivation and AES-128-CBC decryption against libcrypto in one run.
//  - One derivation (262,144 rounds) through DeriveKey, against the same
//    SHA-1 work done with libcrypto: the same update sizes, 16 intermediate
//    finals of a copied context and the last final.
//  - CBC decryption of 16 KB blocks: AesCbcDecrypt (AES instructions when
//    present), the table-based form, and libcrypto's EVP aes-128-cbc.
// Prints the best time or MB/s of each and the ratios.
#define OPENSSL_SUPPRESS_DEPRECATED  // the plain SHA1_* calls are the leanest peer
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "crypto/aes.h"
#include "crypto/keys.h"
#include "crypto/sha1.h"

namespace {

// A fixed salt, so both derivations hash the same input.
const uint8_t kSalt[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// Passwords of typical and of longer length (hash inputs of 24 and 128 bytes).
const char* const kPasswords[] = {"password", "a much longer pass phrase, sixty characters in all, ok?!!.."};

// Builds UTF-16LE by giving each char a zero high byte, which matches the real encoding only for
// ASCII. The 300-byte input holds 2n+8 bytes, so passwords may have at most 146 characters.
void PeerDerivation(const char* password, uint8_t key[16], uint8_t iv[16]) {
  // The same hash input as ours for ASCII text: UTF-16LE bytes and the salt.
  uint8_t input[300];
  size_t n = 0;
  for (const char* p = password; *p; p++) {
    input[n++] = uint8_t(*p);
    input[n++] = 0;
  }
  std::memcpy(input + n, kSalt, 8);
  n += 8;
  SHA_CTX ctx;
  SHA1_Init(&ctx);
  uint8_t digest[20];
  // Each round hashes the whole input, then the round number as 3 little-endian bytes. With
  // 262,144 rounds, at every 16,384th round (i = 0, 16384, ..., 245760) a copy of the context is
  // finished without disturbing the running hash. The last digest byte of that copy becomes iv[0]
  // to iv[15].
  for (uint32_t i = 0; i < uint32_t(vx::kKeyRounds); i++) {
    SHA1_Update(&ctx, input, n);
    uint8_t round[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    SHA1_Update(&ctx, round, 3);
    if (i % (vx::kKeyRounds / 16) == 0) {
      SHA_CTX copy = ctx;
      SHA1_Final(digest, &copy);
      iv[i / (vx::kKeyRounds / 16)] = digest[19];
    }
  }
  SHA1_Final(digest, &ctx);
  // The key is the first 16 digest bytes with each 4-byte word reversed: key[0] = digest[3],
  // key[3] = digest[0], key[4] = digest[7].
  for (int k = 0; k < 4; k++)
    for (int j = 0; j < 4; j++) key[4 * k + j] = digest[4 * k + 3 - j];
}

void BM_DeriveKey(benchmark::State& state) {
  // state.range(0) is 0 or 1 (DenseRange below), picking the short or the long password.
  const char* password = kPasswords[state.range(0)];
  uint8_t key[16], iv[16];
  for (auto _ : state) {
    vx::DeriveKey(password, kSalt, true, key, iv);
    benchmark::DoNotOptimize(key);
  }
}

void BM_DeriveKeyRewriting(benchmark::State& state) {
  const char* password = kPasswords[state.range(0)];
  uint8_t key[16], iv[16];
  for (auto _ : state) {
    // The same derivation with false as the third argument; main reports this run as "input
    // rewriting".
    vx::DeriveKey(password, kSalt, false, key, iv);
    benchmark::DoNotOptimize(key);
  }
}

void BM_PeerDerivation(benchmark::State& state) {
  const char* password = kPasswords[state.range(0)];
  uint8_t key[16], iv[16];
  for (auto _ : state) {
    PeerDerivation(password, key, iv);
    benchmark::DoNotOptimize(key);
  }
}

constexpr int kBlock = 16 * 1024;

// Fixed key and IV shared by both decryptors, so each side does the same work on the same data.
void FillKey(uint8_t key[16], uint8_t iv[16]) {
  for (int i = 0; i < 16; i++) {
    key[i] = uint8_t(i * 7 + 1);
    iv[i] = uint8_t(i * 13 + 5);
  }
}

// The decryption routine is a template argument, so both AES forms share one body. Each instance
// is named like "BM_OurCbcDecrypt<vx::AesCbcDecrypt>", and main looks these names up exactly.
template <int64_t (*Decrypt)(vx::AesDecryptor&, uint8_t*, int64_t)>
void BM_OurCbcDecrypt(benchmark::State& state) {
  uint8_t key[16], iv[16];
  FillKey(key, iv);
  vx::AesDecryptor d;
  vx::AesSetDecryptKey(d, key, iv);
  std::vector<uint8_t> buffer(kBlock, 0x3C);
  for (auto _ : state) {
    Decrypt(d, buffer.data(), kBlock);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
}

void BM_PeerCbcDecrypt(benchmark::State& state) {
  uint8_t key[16], iv[16];
  FillKey(key, iv);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
  // With padding off, EVP holds back no final block. Since 16 KB is a multiple of 16, every update
  // decrypts all of its bytes in place.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  std::vector<uint8_t> buffer(kBlock, 0x3C);
  int out = 0;
  for (auto _ : state) {
    EVP_DecryptUpdate(ctx, buffer.data(), &out, buffer.data(), kBlock);
    benchmark::DoNotOptimize(buffer.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
}

// Each derivation runs with arguments 0 and 1. The argument is followed by the min_time part of
// the name, which lets main match "/0/". That trailing slash keeps "BM_DeriveKey/0/" from matching
// "BM_DeriveKeyRewriting/0/...".
BENCHMARK(BM_DeriveKey)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(3);
BENCHMARK(BM_DeriveKeyRewriting)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(3);
BENCHMARK(BM_PeerDerivation)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(3);
BENCHMARK_TEMPLATE(BM_OurCbcDecrypt, vx::AesCbcDecrypt)->MinTime(0.3)->Repetitions(3);
BENCHMARK_TEMPLATE(BM_OurCbcDecrypt, vx::AesCbcDecryptPortable)->MinTime(0.3)->Repetitions(3);
BENCHMARK(BM_PeerCbcDecrypt)->MinTime(0.3)->Repetitions(3);

// Keeps the best CPU time per iteration (ms) and bytes per second of every
// benchmark while printing as usual.
class BestReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      std::string name = r.benchmark_name();
      // The per-iteration time of one repetition. The smallest of the three is kept, and 0 marks
      // an entry not yet set.
      double ms = r.cpu_accumulated_time * 1e3 / double(r.iterations);  // CPU time: the machine is shared
      auto& best = best_[name];
      if (best.ms == 0 || ms < best.ms) best.ms = ms;
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end() && it->second.value > best.bytesPerSecond)
        best.bytesPerSecond = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  struct Best {
    double ms = 0;
    double bytesPerSecond = 0;
  };
  // Returns the first entry, in sorted name order, that starts with prefix. If none does, it
  // returns zeros, which main takes as a benchmark that was filtered out.
  Best Get(const std::string& prefix) const {
    for (const auto& [name, best] : best_)
      if (name.rfind(prefix, 0) == 0) return best;
    return {};
  }

 private:
  std::map<std::string, Best> best_;
};

}  // namespace

int main(int argc, char** argv) {
  // Both derivations must agree before their speed means anything.
  for (const char* password : kPasswords) {
    uint8_t k1[16], v1[16], k2[16], v2[16];
    vx::DeriveKey(password, kSalt, true, k1, v1);
    PeerDerivation(password, k2, v2);
    if (std::memcmp(k1, k2, 16) || std::memcmp(v1, v2, 16)) {
      std::printf("derivations differ for \"%s\"\n", password);
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  BestReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nKey derivation, best of 3 (SHA instructions: %s)\n",
              vx::Sha1HasHardware() ? "used" : "not available");
  for (int i = 0; i < 2; i++) {
    std::string arg = "/" + std::to_string(i) + "/";
    auto ours = reporter.Get("BM_DeriveKey" + arg), rewriting = reporter.Get("BM_DeriveKeyRewriting" + arg);
    auto peer = reporter.Get("BM_PeerDerivation" + arg);
    // The ratio needs both sides, so a password is skipped when either derivation was not run.
    if (ours.ms == 0 || peer.ms == 0) continue;  // filtered out
    std::printf("  %2zu-character password: ours %.2f ms (input rewriting %.2f ms), libcrypto %.2f ms,"
                " ratio ours/libcrypto %.2f\n",
                std::strlen(kPasswords[i]), ours.ms, rewriting.ms, peer.ms,
                peer.ms > 0 ? ours.ms / peer.ms : 0);
  }
  auto chosen = reporter.Get("BM_OurCbcDecrypt<vx::AesCbcDecrypt>");
  auto tables = reporter.Get("BM_OurCbcDecrypt<vx::AesCbcDecryptPortable>");
  auto peer = reporter.Get("BM_PeerCbcDecrypt");
  // Without the libcrypto AES run there is nothing to compare against. The AES section is left out
  // and the program still returns 0.
  if (peer.bytesPerSecond == 0) {
    benchmark::Shutdown();
    return 0;
  }
  std::printf("AES-128-CBC decryption of 16 KB blocks, best of 3 (AES instructions: %s)\n",
              vx::AesHasHardware() ? "used" : "not available");
  std::printf("  AesCbcDecrypt   %8.0f MB/s   ratio to libcrypto %.2f\n", chosen.bytesPerSecond / 1e6,
              peer.bytesPerSecond > 0 ? chosen.bytesPerSecond / peer.bytesPerSecond : 0);
  std::printf("  table-based     %8.0f MB/s   ratio to libcrypto %.2f\n", tables.bytesPerSecond / 1e6,
              peer.bytesPerSecond > 0 ? tables.bytesPerSecond / peer.bytesPerSecond : 0);
  std::printf("  libcrypto EVP   %8.0f MB/s\n", peer.bytesPerSecond / 1e6);
  benchmark::Shutdown();
  return 0;
}
