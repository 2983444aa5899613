// Formatted text in the dialogs: the system's web browser control embedded
// in place over a placeholder control, fed the document of html_text.h.
// Where the browser cannot be used (no control, an NT system older than
// version 5, or no document within the wait) the placeholder shows the
// plain-text rendering instead.
//
// The container side is BrowserSite, a small COM object written as tables of
// functions: four interface pointers (client site, in-place site, in-place
// frame, dispatch) that share one reference count and one QueryInterface.
#pragma once
#include <windows.h>
#include <exdisp.h>
#include <ole2.h>

namespace vx {

// The browser's site in its container. The first field is both the
// object's IOleClientSite and its IUnknown.
struct BrowserSite {
  const void* clientSite;    // IOleClientSite
  const void* inPlaceSite;   // IOleInPlaceSite
  const void* inPlaceFrame;  // IOleInPlaceFrame
  const void* dispatch;      // IDispatch
  LONG refCount;
  HWND window;               // the host window
  IUnknown* object;          // the browser control, or null
  RECT bounds;               // where the control sits in the host window
};

// A new site with one reference, or null when memory is short.
BrowserSite* CreateBrowserSite(HWND window);
inline IOleClientSite* ClientSiteOf(BrowserSite* site) {
  return reinterpret_cast<IOleClientSite*>(&site->clientSite);
}

// Whether the document declares its character set (and goes to the browser
// as UTF-8): everywhere but on the Windows 95 family before build 1998.
bool DeclaresCharset(DWORD platformId, DWORD buildNumber);

// How long the host waits for the browser to have a document.
constexpr DWORD kDocumentWaitMs = 10000;

class BrowserHost {
 public:
  BrowserHost() = default;
  ~BrowserHost();
  BrowserHost(const BrowserHost&) = delete;
  BrowserHost& operator=(const BrowserHost&) = delete;

  // Shows the text over the placeholder control: afterwards either the
  // host window is visible with the document in the browser (`loaded`) or
  // the placeholder is visible with the plain-text rendering. The text may
  // break its lines with "\r\n" or "\n".
  void ShowText(HINSTANCE instance, HWND placeholder, const char* text);
  // Destroys the host window, if there is one (the information window turns
  // into the log).
  void DestroyHostWindow();

  // The host window's messages.
  void OnCreate(HWND window);
  void OnSize(int width, int height);
  void OnDestroy();

  HINSTANCE instance = nullptr;
  HWND window = nullptr;
  BrowserSite* site = nullptr;
  IWebBrowser2* browser = nullptr;
  const char* text = nullptr;  // the text being shown, during ShowText
  bool oleReady = false;
  bool loaded = false;

 private:
  void ShowHtml(const char* html);
  bool LoadIntoDocument(IStream* stream);
};

}  // namespace vx
