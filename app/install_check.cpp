// The installer's look before it writes; see install_check.h.
#include "app/install_check.h"

#include "app/app_state.h"
#include "app/sfx_frontend.h"
#include "archive/header_walk.h"
#include "platform/crc32.h"
#include "platform/errors.h"
#include "platform/hooks.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "resources/text_ids.h"

namespace vx {

const char kInstallerDamagedText[] =
    "The installer %s is incomplete or damaged: nothing was installed. Download it again.";
const char kPasswordMissingText[] =
    "The installer %s is encrypted and no password was given: pass --password-file=FILE "
    "or set TUK_PASSWORD.";

namespace {

// Wrong passwords accepted at the question before the run gives up.
constexpr int kPasswordTries = 3;

int Refuse(int code, const char* format, const char* name) {
  char line[kNameSize + 256];
  FormatText(line, format, name);
  if (SfxFrontEnd* ui = App().frontEnd) ui->ShowError(line, LoadText(kMsgErrorCaption));
  return code;
}

// "Wrong password for NAME": a wrong password is never told as damage.
void TellWrongPassword(const char* name) {
  char line[kNameSize + 64];
  FormatText(line, LoadText(kMsgWrongPassword), name);
  if (SfxFrontEnd* ui = App().frontEnd) ui->ShowError(line, LoadText(kMsgErrorCaption));
}

// Whether the password opens the archive: its encrypted headers (walked
// again with it, which also completes the facts), or the smallest encrypted
// entry that can be decoded on its own. Without such an entry nothing tells
// before extraction.
bool PasswordWorks(const char* module, const char* password, bool headersEncrypted, WalkFacts& facts,
                   WalkResult* walk) {
  if (headersEncrypted) {
    *walk = WalkHeaders(module, password, facts);
    return *walk != WalkResult::kWrongPassword && *walk != WalkResult::kNeedPassword;
  }
  return facts.probeOffset < 0 || PasswordOpensEntry(module, password, facts.probeOffset);
}

}  // namespace

int CheckInstallerFirst() {
  AppState& app = App();
  SfxFrontEnd* ui = app.frontEnd;
  const char* module = app.modulePath;
  const char* name = NamePart(module);
  CrcInitTable();
  WalkFacts facts;
  WalkResult walk = WalkHeaders(module, app.savedPassword, facts);
  // A module without an archive (or one that cannot read itself) has
  // nothing to install.
  if (walk == WalkResult::kNotArchive) return Refuse(kExitOpen, LoadText(kMsgBadArchive), name);
  if (walk == WalkResult::kDamaged) return Refuse(kExitDamaged, kInstallerDamagedText, name);
  const bool headersEncrypted =
      walk == WalkResult::kNeedPassword || walk == WalkResult::kWrongPassword || facts.encryptedHeaders;
  if (!headersEncrypted && !facts.encryptedData) return 0;

  // A password given before the run (a file, the environment) is tried once.
  if (app.savedPassword[0]) {
    const bool works = walk != WalkResult::kWrongPassword &&
                       (headersEncrypted || facts.probeOffset < 0 ||
                        PasswordOpensEntry(module, app.savedPassword, facts.probeOffset));
    if (works) return 0;
    SecureWipe(app.savedPassword, sizeof(app.savedPassword));
    TellWrongPassword(name);
    return kExitFatal;
  }
  if (!ui || !ui->CanAsk()) return Refuse(kExitFatal, kPasswordMissingText, name);
  char typed[kPasswordSize];
  for (int attempt = 1;; attempt++) {
    if (!ui->PasswordDialog(name, typed, kPasswordSize)) {
      SecureWipe(typed, sizeof(typed));
      return kExitUserBreak;
    }
    if (PasswordWorks(module, typed, headersEncrypted, facts, &walk)) break;
    SecureWipe(typed, sizeof(typed));
    TellWrongPassword(name);
    if (attempt == kPasswordTries) return kExitFatal;
  }
  CopyString(app.savedPassword, typed, kPasswordSize);
  SecureWipe(typed, sizeof(typed));
  if (walk == WalkResult::kDamaged) return Refuse(kExitDamaged, kInstallerDamagedText, name);
  return 0;
}

}  // namespace vx
