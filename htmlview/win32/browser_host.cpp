// The browser host: a child window of its own class over the placeholder,
// the browser control in place inside it, the document streamed in from a
// block of global memory; the plain-text fallback in the placeholder.
#include "htmlview/win32/browser_host.h"

#include <commctrl.h>

#include <cstring>
#include <initializer_list>

#include "htmlview/html_text.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/strings.h"

namespace vx {

namespace {

const char kHostClass[] = "TukHtmlClassName";
constexpr UINT kHostClassStyle = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
// While the document is awaited the thread sleeps until a message arrives,
// and looks at least this often.
constexpr DWORD kDocumentPollMs = 50;

BrowserHost* HostOf(HWND window) {
  return reinterpret_cast<BrowserHost*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
}

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      ::SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
      break;
    case WM_CREATE:
      if (BrowserHost* host = HostOf(window)) host->OnCreate(window);
      break;
    case WM_SIZE:
      if (BrowserHost* host = HostOf(window)) host->OnSize(LOWORD(lParam), HIWORD(lParam));
      break;
    case WM_DESTROY:
      if (BrowserHost* host = HostOf(window)) {
        // The window may go with its dialog, before the host is done with it.
        if (host->window == window) host->window = nullptr;
        host->OnDestroy();
      }
      break;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

void RegisterHostClass(HINSTANCE instance) {
  WNDCLASSEXA c;
  std::memset(&c, 0, sizeof c);
  c.cbSize = sizeof c;
  c.style = kHostClassStyle;
  c.lpfnWndProc = HostWindowProc;
  c.hInstance = instance;
  c.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  c.lpszClassName = kHostClass;
  // Registered on every call; a class that exists already is fine.
  ::RegisterClassExA(&c);
}

bool DeclaresCharsetHere() {
  OSVERSIONINFOA info;
  std::memset(&info, 0, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!::GetVersionExA(&info)) return true;
#pragma GCC diagnostic pop
  return DeclaresCharset(info.dwPlatformId, info.dwBuildNumber);
}

// The text with every line break as "\r\n" (what the edit controls and the
// conversions expect), from the process heap; null when memory is short.
char* WithCrLf(const char* text) {
  size_t extra = 0;
  for (const char* p = text; *p; ++p) extra += *p == '\n' && (p == text || p[-1] != '\r');
  const size_t length = std::strlen(text);
  char* out = static_cast<char*>(MemAlloc(length + extra + 1));
  if (!out) return nullptr;
  char* o = out;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n' && (p == text || p[-1] != '\r')) *o++ = '\r';
    *o++ = *p;
  }
  *o = 0;
  return out;
}

template <typename T>
T* Query(IUnknown* object, REFIID iid) {
  void* out = nullptr;
  if (!object || FAILED(object->QueryInterface(iid, &out))) return nullptr;
  return static_cast<T*>(out);
}

// Puts the plain-text rendering of a text into the placeholder.
void ShowPlainText(HWND placeholder, const char* text) {
  const size_t size = HtmlSize(std::strlen(text));
  char* work = static_cast<char*>(MemAlloc(size));
  if (!work) return;
  CopyString(work, text, size);
  if (!LooksLikeHtml(work)) PlainTextToHtml(work, size);
  char* plain = HtmlToPlainText(work);
  MemFree(work);
  if (!plain) return;
  ::SetWindowTextA(placeholder, plain);
  MemFree(plain);
}

}  // namespace

bool DeclaresCharset(DWORD platformId, DWORD buildNumber) {
  return !(platformId == VER_PLATFORM_WIN32_WINDOWS && (buildNumber & 0xFFFF) < 1998);
}

BrowserHost::~BrowserHost() {
  DestroyHostWindow();
  if (oleReady) ::OleUninitialize();
}

void BrowserHost::DestroyHostWindow() {
  if (!window) return;
  HWND w = window;
  window = nullptr;
  ::DestroyWindow(w);
}

void BrowserHost::ShowText(HINSTANCE newInstance, HWND placeholder, const char* newText) {
  if (!oleReady) {
    oleReady = SUCCEEDED(::OleInitialize(nullptr));
    ::InitCommonControls();
  }
  char* own = WithCrLf(newText);
  if (!own) return;  // the placeholder keeps what it shows
  loaded = false;
  ::ShowWindow(placeholder, SW_HIDE);
  RegisterHostClass(newInstance);
  instance = newInstance;
  text = own;

  HWND parent = ::GetParent(placeholder);
  RECT r;
  ::GetWindowRect(placeholder, &r);
  ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  DestroyHostWindow();
  // The whole loading of the document happens inside this call (WM_CREATE).
  HWND created = ::CreateWindowExA(0, kHostClass, "", WS_CHILD, r.left + 1, r.top, r.right - r.left - 2,
                                   r.bottom - r.top, parent, nullptr, instance, this);
  // A dialog closed while the document was awaited took the window along.
  if (created && ::IsWindow(created)) {
    window = created;
    ::ShowWindow(created, SW_SHOW);
    ::UpdateWindow(created);
  }
  if (!loaded) {
    DestroyHostWindow();
    ::ShowWindow(placeholder, SW_SHOW);
    ShowPlainText(placeholder, own);
  }
  text = nullptr;
  MemFree(own);
}

void BrowserHost::OnCreate(HWND hostWindow) {
  // The browser control of NT 4 and older does not take a document this way.
  const int nt = NtMajorVersion();
  if (nt >= 1 && nt <= 4) return;
  window = hostWindow;
  site = CreateBrowserSite(hostWindow);
  if (!site) return;

  CLSID clsid;
  if (SUCCEEDED(::CLSIDFromString(L"Shell.Explorer", &clsid)))
    ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                       reinterpret_cast<void**>(&site->object));
  IUnknown* object = site->object;
  if (!object) return;
  if (IOleObject* ole = Query<IOleObject>(object, IID_IOleObject)) {
    ole->SetClientSite(ClientSiteOf(site));
    ole->Release();
  }
  if (IPersistStreamInit* persist = Query<IPersistStreamInit>(object, IID_IPersistStreamInit)) {
    persist->InitNew();
    persist->Release();
  }
  if (IOleObject* ole = Query<IOleObject>(object, IID_IOleObject)) {
    for (LONG verb : {OLEIVERB_INPLACEACTIVATE, OLEIVERB_SHOW, OLEIVERB_UIACTIVATE})
      ole->DoVerb(verb, nullptr, ClientSiteOf(site), 0, hostWindow, &site->bounds);
    ole->Release();
  }
  object->AddRef();
  browser = Query<IWebBrowser2>(object, IID_IWebBrowser2);
  // Offline: the document is ours, nothing is to be fetched.
  if (browser) browser->put_Offline(VARIANT_TRUE);
  object->Release();
  ShowHtml(text);
}

void BrowserHost::ShowHtml(const char* html) {
  if (!browser || !html) return;
  BSTR blank = ::SysAllocString(L"about:blank");
  browser->Navigate(blank, nullptr, nullptr, nullptr, nullptr);
  ::SysFreeString(blank);

  char* document = BuildHtmlDocument(html, DeclaresCharsetHere());
  if (!document) return;
  const size_t length = std::strlen(document);
  // The stream owns its block from here on.
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, length ? length : 1);
  if (block) {
    if (void* p = ::GlobalLock(block)) {
      std::memcpy(p, document, length);
      ::GlobalUnlock(block);
    }
  }
  MemFree(document);
  if (!block) return;
  IStream* stream = nullptr;
  if (FAILED(::CreateStreamOnHGlobal(block, TRUE, &stream)) || !stream) {
    ::GlobalFree(block);
    return;
  }
  loaded = LoadIntoDocument(stream);
  stream->Release();
}

bool BrowserHost::LoadIntoDocument(IStream* stream) {
  // The blank page arrives through the messages of this thread. They are
  // handled as they come; in between the thread sleeps, so a browser that
  // never delivers a document costs the wait's time, not a processor.
  IWebBrowser2* b = browser;
  b->AddRef();
  IDispatch* document = nullptr;
  const DWORD start = ::GetTickCount();
  for (;;) {
    if (SUCCEEDED(b->get_Document(&document)) && document) break;
    document = nullptr;
    const DWORD elapsed = ::GetTickCount() - start;
    // The window may go while messages are handled (the dialog closing).
    if (elapsed > kDocumentWaitMs || browser != b) break;
    const DWORD left = kDocumentWaitMs - elapsed + 1;
    ::MsgWaitForMultipleObjectsEx(0, nullptr, left < kDocumentPollMs ? left : kDocumentPollMs, QS_ALLINPUT,
                                  MWMO_INPUTAVAILABLE);
    MSG message;
    bool quit = false;
    while (!quit && ::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // Left for the loop that owns the thread.
        ::PostQuitMessage(static_cast<int>(message.wParam));
        quit = true;
        break;
      }
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
    }
    if (quit) break;
  }
  bool done = false;
  if (document) {
    if (IPersistStreamInit* persist = Query<IPersistStreamInit>(document, IID_IPersistStreamInit)) {
      done = SUCCEEDED(persist->InitNew()) && SUCCEEDED(persist->Load(stream));
      persist->Release();
    }
    document->Release();
  }
  b->Release();
  return done;
}

void BrowserHost::OnSize(int width, int height) {
  if (!site) return;
  site->bounds = RECT{0, 0, width, height};
  if (IOleInPlaceObject* inPlace = Query<IOleInPlaceObject>(site->object, IID_IOleInPlaceObject)) {
    inPlace->SetObjectRects(&site->bounds, &site->bounds);
    inPlace->Release();
  }
}

void BrowserHost::OnDestroy() {
  if (browser) {
    browser->Release();
    browser = nullptr;
  }
  if (site) {
    if (IOleObject* ole = Query<IOleObject>(site->object, IID_IOleObject)) {
      ole->Close(OLECLOSE_NOSAVE);
      ole->SetClientSite(nullptr);
      ole->Release();
    }
    if (IOleInPlaceObject* inPlace = Query<IOleInPlaceObject>(site->object, IID_IOleInPlaceObject)) {
      inPlace->UIDeactivate();
      inPlace->InPlaceDeactivate();
      inPlace->Release();
    }
    if (site->object) {
      site->object->Release();
      site->object = nullptr;
    }
    ClientSiteOf(site)->Release();
    site = nullptr;
  }
}

}  // namespace vx
