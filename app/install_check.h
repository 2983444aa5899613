// The look at the installer before an installation writes anything: its
// archive walked from header to header (archive/header_walk.h), and the
// password settled when the archive is encrypted. Runs before the start
// dialog, so before a TempMode folder, the destination, Presetup and Delete.
#pragma once

namespace vx {

// Texts of the check (the run ends with them, on one line each).
extern const char kInstallerDamagedText[];   // %s: the installer's file name
extern const char kPasswordMissingText[];

// 0 when the installation may go on (app.savedPassword then holds the
// password an encrypted archive needs, as far as one was found to work);
// otherwise the exit code the run ends with, its reason told through the
// front-end: 3 when the installer is cut, extended or damaged in a header,
// 2 when an encrypted installer has no password or a wrong one, 255 when
// the password question was cancelled, 6 when the module holds no archive
// ("The archive is either in unknown format or damaged").
int CheckInstallerFirst();

}  // namespace vx
