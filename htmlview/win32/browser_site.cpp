// The browser's site: four COM interfaces as tables of functions in the
// slot order of the system's declarations. Every function takes the
// interface pointer it was called through; the object lies that many
// pointers before it. All methods use the COM calling convention (stdcall
// on 32-bit x86, where the callee removes the arguments, so each signature
// must match its slot exactly).
#include <cstddef>
#include <new>

#include "htmlview/win32/browser_host.h"
#include "platform/errors.h"

namespace vx {

namespace {

static_assert(offsetof(BrowserSite, clientSite) == 0);
static_assert(offsetof(BrowserSite, inPlaceSite) == 1 * sizeof(void*));
static_assert(offsetof(BrowserSite, inPlaceFrame) == 2 * sizeof(void*));
static_assert(offsetof(BrowserSite, dispatch) == 3 * sizeof(void*));

// Each value is the position of its interface pointer in BrowserSite. The templates below are
// instantiated once per index, so each table's IUnknown slots know which field they were called
// through.
enum Interface : int { kClientSite = 0, kInPlaceSite = 1, kInPlaceFrame = 2, kDispatch = 3 };

template <int I>
BrowserSite* SiteOf(void* self) {
  // For example, a call through the in-place frame (I = 2) gets a pointer to the third field;
  // stepping back two pointers reaches clientSite, the start of the struct.
  return reinterpret_cast<BrowserSite*>(static_cast<const void**>(self) - I);
}

// The address of the i-th field is the interface pointer handed out. Its first word is the table
// pointer, which is how COM finds the slots.
void* InterfaceOf(BrowserSite* site, int i) { return &site->clientSite + i; }

// ---- IUnknown, shared by all four ----

template <int I>
HRESULT STDMETHODCALLTYPE QueryInterface(void* self, REFIID iid, void** out) {
  // Every interface answers the same queries. IUnknown maps to the client-site pointer, so a query
  // for IUnknown gives one address whichever interface it goes through. An unknown interface sets
  // *out to null.
  if (!out) return E_POINTER;
  BrowserSite* site = SiteOf<I>(self);
  int which = -1;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) which = kClientSite;
  else if (IsEqualIID(iid, IID_IOleInPlaceSite)) which = kInPlaceSite;
  else if (IsEqualIID(iid, IID_IOleInPlaceFrame)) which = kInPlaceFrame;
  else if (IsEqualIID(iid, IID_IDispatch)) which = kDispatch;
  if (which < 0) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  *out = InterfaceOf(site, which);
  // There is one count for the object, so a reference taken through any of the four pointers keeps
  // all of them alive.
  ++site->refCount;
  return S_OK;
}

template <int I>
ULONG STDMETHODCALLTYPE AddRef(void* self) {
  // Returns the shared count after the increment.
  return static_cast<ULONG>(++SiteOf<I>(self)->refCount);
}

template <int I>
ULONG STDMETHODCALLTYPE Release(void* self) {
  BrowserSite* site = SiteOf<I>(self);
  // When the shared count reaches zero, the site releases the browser control it still holds, runs
  // its destructor and returns the MemAlloc block from CreateBrowserSite. No pointer to the site
  // may be used after that.
  const LONG count = --site->refCount;
  if (count > 0) return static_cast<ULONG>(count);
  // OnDestroy releases the control and sets object to null before its last Release, so the control
  // is not released twice.
  if (site->object) site->object->Release();
  site->~BrowserSite();
  MemFree(site);
  return 0;
}

// ---- IOleWindow, the base of the in-place site and frame ----

template <int I>
HRESULT STDMETHODCALLTYPE GetWindow(void* self, HWND* window) {
  if (!window) return E_POINTER;
  BrowserSite* site = SiteOf<I>(self);
  // When the host window is gone, this returns S_FALSE and leaves *window untouched.
  if (!::IsWindow(site->window)) return S_FALSE;
  *window = site->window;
  return S_OK;
}

// Shared by the in-place site table and the in-place frame table, whose slots have the same
// signature.
HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(void*, BOOL) { return E_NOTIMPL; }

// ---- results shared by many slots ----

HRESULT STDMETHODCALLTYPE Ok(void*) { return S_OK; }
// Ok and NotImplemented take only the interface pointer. Under stdcall the callee removes the
// arguments, so they fit only slots with no other parameter, such as SaveObject, DiscardUndoState
// and ShowObject.
HRESULT STDMETHODCALLTYPE NotImplemented(void*) { return E_NOTIMPL; }

// ---- IOleClientSite ----

HRESULT STDMETHODCALLTYPE GetMoniker(void*, DWORD, DWORD, IMoniker**) { return E_NOTIMPL; }
// No container is offered to the browser.
HRESULT STDMETHODCALLTYPE GetContainer(void*, IOleContainer**) { return E_NOINTERFACE; }
HRESULT STDMETHODCALLTYPE OnShowWindow(void*, BOOL) { return S_OK; }

// Field order is the slot order of IOleClientSite, including the three IUnknown slots; the
// static_assert below checks there are 9 slots.
struct ClientSiteTable {
  HRESULT(STDMETHODCALLTYPE* queryInterface)(void*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* addRef)(void*);
  ULONG(STDMETHODCALLTYPE* release)(void*);
  HRESULT(STDMETHODCALLTYPE* saveObject)(void*);
  HRESULT(STDMETHODCALLTYPE* getMoniker)(void*, DWORD, DWORD, IMoniker**);
  HRESULT(STDMETHODCALLTYPE* getContainer)(void*, IOleContainer**);
  HRESULT(STDMETHODCALLTYPE* showObject)(void*);
  HRESULT(STDMETHODCALLTYPE* onShowWindow)(void*, BOOL);
  HRESULT(STDMETHODCALLTYPE* requestNewObjectLayout)(void*);
};

// One constant table serves every site; each site holds only a pointer to it.
const ClientSiteTable kClientSiteTable = {
    QueryInterface<kClientSite>, AddRef<kClientSite>, Release<kClientSite>,
    NotImplemented,  // SaveObject
    GetMoniker,      GetContainer,
    Ok,              // ShowObject
    OnShowWindow,
    NotImplemented,  // RequestNewObjectLayout
};

// ---- IOleInPlaceSite ----

HRESULT STDMETHODCALLTYPE GetWindowContext(void* self, IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                           RECT* position, RECT* clip, OLEINPLACEFRAMEINFO* info) {
  // The in-place frame is returned as the frame, and there is no separate document window.
  // Position and clip are both the host's whole client area.
  BrowserSite* site = SiteOf<kInPlaceSite>(self);
  if (frame) {
    *frame = static_cast<IOleInPlaceFrame*>(InterfaceOf(site, kInPlaceFrame));
    // The returned frame carries a reference on the shared count, which the caller releases.
    ++site->refCount;
  }
  if (document) *document = nullptr;
  RECT client = {0, 0, 0, 0};
  ::GetClientRect(site->window, &client);
  // For example, a client area of 400 by 300 gives {0, 0, 400, 300}. If the window is gone,
  // GetClientRect fails and the area stays empty.
  const RECT area = {0, 0, client.right - client.left, client.bottom - client.top};
  if (position) *position = area;
  if (clip) *clip = area;
  if (info) {
    info->cb = sizeof(OLEINPLACEFRAMEINFO);
    info->fMDIApp = FALSE;
    // The host window is given as the frame window; no accelerator table is supplied.
    info->hwndFrame = site->window;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Scroll(void*, SIZE) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE OnUIDeactivate(void*, BOOL) { return E_NOTIMPL; }
// Accepted without moving anything; the control's rectangles are set by BrowserHost::OnSize
// through SetObjectRects.
HRESULT STDMETHODCALLTYPE OnPosRectChange(void*, const RECT*) { return S_OK; }

// 15 slots: three of IUnknown, two of IOleWindow, ten of IOleInPlaceSite.
struct InPlaceSiteTable {
  HRESULT(STDMETHODCALLTYPE* queryInterface)(void*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* addRef)(void*);
  ULONG(STDMETHODCALLTYPE* release)(void*);
  HRESULT(STDMETHODCALLTYPE* getWindow)(void*, HWND*);
  HRESULT(STDMETHODCALLTYPE* contextSensitiveHelp)(void*, BOOL);
  HRESULT(STDMETHODCALLTYPE* canInPlaceActivate)(void*);
  HRESULT(STDMETHODCALLTYPE* onInPlaceActivate)(void*);
  HRESULT(STDMETHODCALLTYPE* onUIActivate)(void*);
  HRESULT(STDMETHODCALLTYPE* getWindowContext)(void*, IOleInPlaceFrame**, IOleInPlaceUIWindow**, RECT*, RECT*,
                                               OLEINPLACEFRAMEINFO*);
  HRESULT(STDMETHODCALLTYPE* scroll)(void*, SIZE);
  HRESULT(STDMETHODCALLTYPE* onUIDeactivate)(void*, BOOL);
  HRESULT(STDMETHODCALLTYPE* onInPlaceDeactivate)(void*);
  HRESULT(STDMETHODCALLTYPE* discardUndoState)(void*);
  HRESULT(STDMETHODCALLTYPE* deactivateAndUndo)(void*);
  HRESULT(STDMETHODCALLTYPE* onPosRectChange)(void*, const RECT*);
};

const InPlaceSiteTable kInPlaceSiteTable = {
    QueryInterface<kInPlaceSite>, AddRef<kInPlaceSite>, Release<kInPlaceSite>,
    GetWindow<kInPlaceSite>,      ContextSensitiveHelp,
    Ok,                // CanInPlaceActivate
    Ok,                // OnInPlaceActivate
    Ok,                // OnUIActivate
    GetWindowContext,  Scroll, OnUIDeactivate,
    Ok,                // OnInPlaceDeactivate
    NotImplemented,    // DiscardUndoState
    NotImplemented,    // DeactivateAndUndo
    OnPosRectChange,
};

// ---- IOleInPlaceFrame (with IOleInPlaceUIWindow before it) ----

HRESULT STDMETHODCALLTYPE GetBorder(void*, RECT*) { return E_NOTIMPL; }
// Fills both the RequestBorderSpace and the SetBorderSpace slots, which take the same arguments.
HRESULT STDMETHODCALLTYPE BorderSpace(void*, LPCBORDERWIDTHS) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE SetActiveObject(void*, IOleInPlaceActiveObject*, LPCOLESTR) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE InsertMenus(void*, HMENU, LPOLEMENUGROUPWIDTHS) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE SetMenu(void*, HMENU, HOLEMENU, HWND) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE RemoveMenus(void*, HMENU) { return E_NOTIMPL; }
// Status text is accepted and ignored.
HRESULT STDMETHODCALLTYPE SetStatusText(void*, LPCOLESTR) { return S_OK; }
HRESULT STDMETHODCALLTYPE EnableModeless(void*, BOOL) { return E_NOTIMPL; }
// Returns S_OK for every message without looking at it.
HRESULT STDMETHODCALLTYPE TranslateAccelerator(void*, MSG*, WORD) { return S_OK; }

// 15 slots: three of IUnknown, two of IOleWindow, four of IOleInPlaceUIWindow and six of
// IOleInPlaceFrame.
struct InPlaceFrameTable {
  HRESULT(STDMETHODCALLTYPE* queryInterface)(void*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* addRef)(void*);
  ULONG(STDMETHODCALLTYPE* release)(void*);
  HRESULT(STDMETHODCALLTYPE* getWindow)(void*, HWND*);
  HRESULT(STDMETHODCALLTYPE* contextSensitiveHelp)(void*, BOOL);
  HRESULT(STDMETHODCALLTYPE* getBorder)(void*, RECT*);
  HRESULT(STDMETHODCALLTYPE* requestBorderSpace)(void*, LPCBORDERWIDTHS);
  HRESULT(STDMETHODCALLTYPE* setBorderSpace)(void*, LPCBORDERWIDTHS);
  HRESULT(STDMETHODCALLTYPE* setActiveObject)(void*, IOleInPlaceActiveObject*, LPCOLESTR);
  HRESULT(STDMETHODCALLTYPE* insertMenus)(void*, HMENU, LPOLEMENUGROUPWIDTHS);
  HRESULT(STDMETHODCALLTYPE* setMenu)(void*, HMENU, HOLEMENU, HWND);
  HRESULT(STDMETHODCALLTYPE* removeMenus)(void*, HMENU);
  HRESULT(STDMETHODCALLTYPE* setStatusText)(void*, LPCOLESTR);
  HRESULT(STDMETHODCALLTYPE* enableModeless)(void*, BOOL);
  HRESULT(STDMETHODCALLTYPE* translateAccelerator)(void*, MSG*, WORD);
};

const InPlaceFrameTable kInPlaceFrameTable = {
    QueryInterface<kInPlaceFrame>, AddRef<kInPlaceFrame>, Release<kInPlaceFrame>,
    GetWindow<kInPlaceFrame>,      ContextSensitiveHelp,
    GetBorder,                     BorderSpace,  // RequestBorderSpace
    BorderSpace,                                 // SetBorderSpace
    SetActiveObject,               InsertMenus, SetMenu, RemoveMenus, SetStatusText, EnableModeless,
    TranslateAccelerator,
};

// ---- IDispatch: no properties to offer ----

HRESULT STDMETHODCALLTYPE GetTypeInfoCount(void*, UINT*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE GetTypeInfo(void*, UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE GetIDsOfNames(void*, REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) {
  // Only the first id is set; with no ids or a count of 0 nothing is written. The result is always
  // DISP_E_UNKNOWNNAME.
  if (ids && count > 0) ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}
HRESULT STDMETHODCALLTYPE Invoke(void*, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  // Every dispatch id, whatever the flags and arguments, reports that no such member exists.
  return DISP_E_MEMBERNOTFOUND;
}

// 7 slots: three of IUnknown, four of IDispatch.
struct DispatchTable {
  HRESULT(STDMETHODCALLTYPE* queryInterface)(void*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* addRef)(void*);
  ULONG(STDMETHODCALLTYPE* release)(void*);
  HRESULT(STDMETHODCALLTYPE* getTypeInfoCount)(void*, UINT*);
  HRESULT(STDMETHODCALLTYPE* getTypeInfo)(void*, UINT, LCID, ITypeInfo**);
  HRESULT(STDMETHODCALLTYPE* getIDsOfNames)(void*, REFIID, LPOLESTR*, UINT, LCID, DISPID*);
  HRESULT(STDMETHODCALLTYPE* invoke)(void*, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*);
};

const DispatchTable kDispatchTable = {
    QueryInterface<kDispatch>, AddRef<kDispatch>, Release<kDispatch>, GetTypeInfoCount, GetTypeInfo,
    GetIDsOfNames,             Invoke,
};

// The tables hold exactly their interfaces' slots.
static_assert(sizeof(ClientSiteTable) == 9 * sizeof(void*));
// A size mismatch would shift later slots and call functions with the wrong arguments, which under
// stdcall also unbalances the stack.
static_assert(sizeof(InPlaceSiteTable) == 15 * sizeof(void*));
static_assert(sizeof(InPlaceFrameTable) == 15 * sizeof(void*));
static_assert(sizeof(DispatchTable) == 7 * sizeof(void*));

}  // namespace

BrowserSite* CreateBrowserSite(HWND window) {
  // The site is built in a MemAlloc block, so Release can run the destructor and free it with
  // MemFree.
  void* memory = MemAlloc(sizeof(BrowserSite));
  // Null here makes BrowserHost::OnCreate give up, and the placeholder keeps the plain-text
  // rendering.
  if (!memory) return nullptr;
  // The count starts at 1: the reference returned to the caller, which BrowserHost::OnDestroy
  // releases through ClientSiteOf. The control pointer stays null until the host's
  // CoCreateInstance fills it, and the bounds stay empty until the first OnSize.
  return new (memory) BrowserSite{&kClientSiteTable, &kInPlaceSiteTable, &kInPlaceFrameTable, &kDispatchTable,
                                  1, window, nullptr, {0, 0, 0, 0}};
}

}  // namespace vx
