// The application's process-wide state.
#include "app/app_state.h"

#include "platform/errors.h"
#include "platform/filesys.h"

namespace vx {

AppState& App() {
  static AppState state;
  return state;
}

void ResetAppState() {
  AppState& app = App();
  MemFree(app.commentText);
  MemFree(app.htmlText);
  MemFree(app.licenseText);
  SecureWipe(app.savedPassword, sizeof(app.savedPassword));
  if (app.tempFolderHandle != -1) ReleasePrivateFolder(app.tempFolderHandle);
  // The texts are freed and the password wiped before the fresh AppState is assigned, because that
  // assignment overwrites the pointers and the buffer that these calls need.
  app = AppState();
}

}  // namespace vx
