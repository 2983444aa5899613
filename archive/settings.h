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
  char password[kPasswordSize] = {};
};

}  // namespace vx
