// What a front-end hands to the extraction driver.
#pragma once
#include "platform/base.h"
#include "platform/strings.h"

namespace vx {

struct ExtractSettings {
  NameList archiveNames;   // archives to extract, in order
  NameList fileMasks;      // entries to extract
  bool restoreSecurity = false;  // apply "ACL" service blocks
  // Decode and check every entry without creating anything (the `tuk t`
  // command); the walk, the messages and the exit codes are those of a real
  // extraction.
  bool testOnly = false;
  // Threads for extraction: 1 decodes and writes on the calling thread
  // alone; any other number lets a second thread write the outputs where
  // the system has threads, and a third decode ahead in archives that are
  // not solid. 0 (the default) takes the environment's TUK_THREADS when it
  // is set.
  int threads = 0;
  char password[kPasswordSize] = {};
};

}  // namespace vx
