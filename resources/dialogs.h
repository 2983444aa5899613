// The dialogs' template texts and control ids, written once: included by the
// Windows module's resources (app/win32/tuksfx.rc) and by every front-end
// that shows these dialogs in another form. A template text is the key of
// its translation in a message table (kind '$', the dialog's resource name
// as context), so every form must use exactly these bytes. Plain macros:
// the resource compiler reads this file too. An embedded double quote is
// written \042, as in strings.inc.
#ifndef VX_RESOURCES_DIALOGS_H
#define VX_RESOURCES_DIALOGS_H

// ---- texts shared by several dialogs ----
#define VX_TEXT_OK "OK"
#define VX_TEXT_CANCEL "Cancel"

// ---- STARTDLG ----
#define VX_START_CAPTION "Vexlor self-extracting archive"
#define VX_START_DESTINATION "&Destination folder"
#define VX_START_BROWSE "Bro&wse..."
#define VX_START_PROGRESS "Installation progress"
#define VX_START_INSTALL "Install"
#define VX_ID_DESTINATION 101
#define VX_ID_BROWSE 102
#define VX_ID_INFO 103
#define VX_ID_PROGRESS 104
#define VX_ID_LOGO 105

// ---- LICENSEDLG ----
#define VX_LICENSE_CAPTION "License"
#define VX_LICENSE_ACCEPT "Accept"
#define VX_LICENSE_DECLINE "Decline"
#define VX_ID_LICENSE_TEXT 101
#define VX_ID_LICENSE_LOGO 102

// ---- GETPASSWORD1 ----
#define VX_PASSWORD_CAPTION "Enter password"
#define VX_PASSWORD_PROMPT "&Enter password for the encrypted file:"
#define VX_ID_PASSWORD 101
#define VX_ID_PASSWORD_NAME 102

// ---- ASKNEXTVOL ----
#define VX_VOLUME_CAPTION "Next volume is required"
#define VX_VOLUME_NEEDED "You need to have the following volume to continue extraction:"
#define VX_VOLUME_BROWSE "&Browse..."
#define VX_VOLUME_INSERT \
  "Insert a disk with this volume and press \042OK\042 to try again or press \042Cancel\042 to break extraction"
#define VX_ID_VOLUME_NAME 101
#define VX_ID_VOLUME_BROWSE 102

// ---- REPLACEFILEDLG ----
#define VX_REPLACE_CAPTION "Confirm file replace"
#define VX_REPLACE_EXISTS "The following file already exists"
#define VX_REPLACE_QUESTION "Would you like to replace the existing file"
#define VX_REPLACE_WITH "with this one ?"
#define VX_REPLACE_YES "&Yes"
#define VX_REPLACE_YES_ALL "Yes to &All"
#define VX_REPLACE_RENAME "&Rename"
#define VX_REPLACE_NO "&No"
#define VX_REPLACE_NO_ALL "No to A&ll"
#define VX_REPLACE_CANCEL "&Cancel"
#define VX_ID_REPLACE_NAME 101
#define VX_ID_OLD_ICON 102
#define VX_ID_NEW_ICON 103
#define VX_ID_OLD_SIZE 104
#define VX_ID_NEW_SIZE 105
#define VX_ID_OLD_TIME 106
#define VX_ID_NEW_TIME 107
#define VX_ID_YES 108
#define VX_ID_NO 109
#define VX_ID_RENAME 110
#define VX_ID_YES_ALL 111
#define VX_ID_NO_ALL 112
#define VX_ID_REPLACE_CANCEL 113

// ---- RENAMEDLG ----
#define VX_RENAME_CAPTION "Rename"
#define VX_RENAME_FILE "Rename file"
#define VX_RENAME_TO "to"
#define VX_ID_OLD_NAME 101
#define VX_ID_NEW_NAME 102

#ifndef RC_INVOKED
namespace vx {
// The dialogs' resource names, the context of their texts' translations.
inline constexpr const char kStartDialog[] = "STARTDLG";
inline constexpr const char kLicenseDialog[] = "LICENSEDLG";
inline constexpr const char kPasswordDialog[] = "GETPASSWORD1";
inline constexpr const char kVolumeDialog[] = "ASKNEXTVOL";
inline constexpr const char kReplaceDialog[] = "REPLACEFILEDLG";
inline constexpr const char kRenameDialog[] = "RENAMEDLG";
}  // namespace vx
#endif

#endif  // VX_RESOURCES_DIALOGS_H
