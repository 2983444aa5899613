// What the fuzz targets beyond the decoders share: a scratch folder of the
// process (the current folder of targets that touch files, and where inputs
// are written for code that reads files by name), and an escape from the
// fatal path: Fail ends the process, which would end fuzzing at the first
// input that reaches it; here the front-end's shutdown throws instead, so
// that the stack unwinds and the next input runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace vx::fuzz {

struct FatalExit {};

// The scratch folder (made once per process, under TMPDIR or /tmp), with
// a trailing separator. Also points TMPDIR there.
const std::string& Scratch();

// Writes the input into the scratch folder under `name`; returns its path.
std::string WriteInput(const char* name, const uint8_t* data, size_t size);

// Empties the scratch folder except for the names given (comma-separated).
void ClearScratch(const char* keep = "");

// Puts the current folder back when it ends: the fuzzing engine reads and
// writes its files relative to it.
class KeepCurrentFolder {
 public:
  KeepCurrentFolder();
  ~KeepCurrentFolder();
  KeepCurrentFolder(const KeepCurrentFolder&) = delete;
  KeepCurrentFolder& operator=(const KeepCurrentFolder&) = delete;

 private:
  int folder_;
};

// Turns the fatal path into a FatalExit exception and resets the recording
// hooks; call at the start of every input.
void StartInput();

}  // namespace vx::fuzz
