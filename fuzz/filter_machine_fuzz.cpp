// Fuzz target of the filter machine on arbitrary bytecode and memory. The
// input: two bytes of bytecode length n, n bytes of bytecode (its check
// byte is set by the target), four bytes of
// block length, then the data put into the machine's memory at 0 (its first
// 0x40 bytes also become the global area, as a filter record's would). The
// program is prepared both as the stream would (standard programs run
// natively) and decoded as ordinary commands, and each is run twice, so
// that a program that changed its own immediates runs again. Every access
// must stay inside the machine's memory and the result inside it too.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/filter_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const size_t codeLength = (size_t(data[0]) | size_t(data[1]) << 8) % (size - 1);
  if (2 + codeLength + 4 > size) return 0;
  // The check byte is made right: the fuzzer would rarely hit it.
  std::vector<uint8_t> code(data + 2, data + 2 + codeLength);
  if (!code.empty()) {
    code[0] = 0;
    for (size_t i = 1; i < code.size(); ++i) code[0] ^= code[i];
  }
  const uint8_t* rest = data + 2 + codeLength;
  const uint32_t blockLength = vx::LoadLe32(rest) & vx::kVmMemoryMask;
  const uint8_t* memoryData = rest + 4;
  const size_t memoryLength = size - (memoryData - data);

  static vx::FilterMachine* machine = new vx::FilterMachine();
  machine->EnsureFilterMemory();
  for (bool standard : {true, false}) {
    std::memset(machine->memory, 0, vx::kVmMemorySize + 4);
    machine->SetFilterMemory(0, memoryData, uint32_t(memoryLength < vx::kVmMemorySize ? memoryLength
                                                                                      : vx::kVmMemorySize));
    vx::FilterProgram program;
    machine->PrepareProgram(code.data(), uint32_t(codeLength), program, standard);
    program.globalData.assign(vx::kVmFixedGlobalSize, 0);
    if (memoryLength) std::memcpy(program.globalData.data(), memoryData,
                                  memoryLength < vx::kVmFixedGlobalSize ? memoryLength : vx::kVmFixedGlobalSize);
    program.startRegisters[4] = blockLength;
    vx::StoreLe32(&program.globalData[0x1C], blockLength);
    for (int run = 0; run < 2; ++run) {
      machine->RunProgram(program);
      if (program.resultData < machine->memory ||
          program.resultData + program.resultSize > machine->memory + vx::kVmMemorySize)
        std::abort();
    }
  }
  return 0;
}
