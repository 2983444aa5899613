// The browser host's COM site, called through the system's own interface
// declarations as the browser control calls it: which interface each
// QueryInterface gives, the shared reference count, and every slot's answer
// (a slot out of order would answer for another method here).
#ifdef _WIN32
#include <gtest/gtest.h>
#include <olectl.h>

#include <cstring>
#include <string>

#include "htmlview/win32/browser_host.h"

namespace vx {
namespace {

// An object that counts its references, standing in for the control.
struct CountedObject : IUnknown {
  // Starts at 1 for the reference its creator holds, and Release never deletes, so a test can read
  // the count after the site has let go.
  LONG count = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count; }
  ULONG STDMETHODCALLTYPE Release() override { return --count; }
};

// Each test gets a fresh popup STATIC window and a site built on it. TearDown releases the site
// through its client-site interface unless the test has nulled the pointer.
class BrowserSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 10, 10, 300, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    site = CreateBrowserSite(window);
    ASSERT_TRUE(site);
  }
  void TearDown() override {
    // Tests null `site` when they have released it to zero or handed it to a host, so that it is
    // not released twice here.
    if (site) ClientSiteOf(site)->Release();
    if (window) DestroyWindow(window);
  }

  // Steps i members of clientSite's type forward from clientSite. This relies on the four
  // interface pointers lying next to each other: 0 is the client site, 1 the in-place site, 2 the
  // frame and 3 the dispatch, as the cases below expect.
  IUnknown* Interface(int i) { return reinterpret_cast<IUnknown*>(&site->clientSite + i); }

  HWND window = nullptr;
  BrowserSite* site = nullptr;
};

TEST_F(BrowserSiteTest, QueryInterfaceAndOneReferenceCount) {
  struct Case {
    const IID* iid;
    int expected;  // the interface given, by its place in the object; -1: none
  } cases[] = {
      {&IID_IUnknown, 0},         {&IID_IOleClientSite, 0}, {&IID_IOleInPlaceSite, 1},
      {&IID_IOleInPlaceFrame, 2}, {&IID_IDispatch, 3},      {&IID_IOleObject, -1},
      {&IID_IOleWindow, -1},      {&IID_IPersist, -1},      {&IID_IWebBrowser2, -1},
  };
  EXPECT_EQ(site->refCount, 1);
  // Tracks the expected reference count, because each successful QueryInterface adds one reference
  // to the shared count.
  ULONG count = 1;
  // Asked through any of the four, the answers are the same.
  for (int from = 0; from < 4; ++from) {
    for (const Case& c : cases) {
      // A non-null marker, so that a failing case proves the site writes null itself.
      void* out = reinterpret_cast<void*>(0x1234);
      const HRESULT hr = Interface(from)->QueryInterface(*c.iid, &out);
      if (c.expected < 0) {
        EXPECT_EQ(hr, E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
        continue;
      }
      EXPECT_EQ(hr, S_OK);
      // The answer depends only on the IID, never on the interface asked. For example,
      // IID_IOleInPlaceFrame always gives Interface(2).
      EXPECT_EQ(out, Interface(c.expected));
      ++count;
    }
    // A null out pointer is refused before any reference is taken, so `count` does not move.
    EXPECT_EQ(Interface(from)->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  }
  // Five cases succeed in each of four passes, so the count is 1 + 4 * 5 = 21.
  EXPECT_EQ(static_cast<ULONG>(site->refCount), count);
  // AddRef and Release through any interface move the one count.
  EXPECT_EQ(Interface(2)->AddRef(), count + 1);
  EXPECT_EQ(Interface(3)->Release(), count);
  // Releases from 20 down to 1, rotating through the interfaces (20 % 4 gives Interface(0) first).
  // The loop stops at 1 so the site survives for TearDown.
  for (ULONG left = count - 1; left >= 1; --left) EXPECT_EQ(Interface(left % 4)->Release(), left);
  EXPECT_EQ(site->refCount, 1);
}

TEST_F(BrowserSiteTest, LastReleaseLetsGoOfTheControl) {
  // Attached directly as the site's control. The extra AddRef stands for the reference the site
  // owns, so the site's last release should bring it back to 1.
  CountedObject control;
  site->object = &control;
  control.AddRef();
  ASSERT_EQ(control.count, 2);
  EXPECT_EQ(Interface(1)->AddRef(), 2u);
  EXPECT_EQ(Interface(1)->Release(), 1u);
  // A release that is not the last leaves the control alone.
  EXPECT_EQ(control.count, 2);
  // The site is gone at zero, so the pointer is nulled to keep TearDown off it.
  EXPECT_EQ(Interface(0)->Release(), 0u);
  site = nullptr;
  EXPECT_EQ(control.count, 1);
}

TEST_F(BrowserSiteTest, ClientSiteSlots) {
  // Calling through IOleClientSite's own vtable means a slot in the wrong place would return
  // another method's answer.
  auto* client = reinterpret_cast<IOleClientSite*>(Interface(0));
  IMoniker* moniker = nullptr;
  IOleContainer* container = nullptr;
  EXPECT_EQ(client->SaveObject(), E_NOTIMPL);
  EXPECT_EQ(client->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_OBJFULL, &moniker), E_NOTIMPL);
  // GetContainer answers E_NOINTERFACE, unlike the E_NOTIMPL slots around it.
  EXPECT_EQ(client->GetContainer(&container), E_NOINTERFACE);
  EXPECT_EQ(client->ShowObject(), S_OK);
  EXPECT_EQ(client->OnShowWindow(TRUE), S_OK);
  EXPECT_EQ(client->RequestNewObjectLayout(), E_NOTIMPL);
}

TEST_F(BrowserSiteTest, InPlaceSiteSlots) {
  auto* inPlace = reinterpret_cast<IOleInPlaceSite*>(Interface(1));
  HWND got = nullptr;
  EXPECT_EQ(inPlace->GetWindow(&got), S_OK);
  EXPECT_EQ(got, window);
  EXPECT_EQ(inPlace->ContextSensitiveHelp(TRUE), E_NOTIMPL);
  EXPECT_EQ(inPlace->CanInPlaceActivate(), S_OK);
  EXPECT_EQ(inPlace->OnInPlaceActivate(), S_OK);
  EXPECT_EQ(inPlace->OnUIActivate(), S_OK);

  IOleInPlaceFrame* frame = nullptr;
  // Preset to a non-null marker, so the null seen afterwards was written by the site.
  auto* document = reinterpret_cast<IOleInPlaceUIWindow*>(0x1234);
  RECT position = {1, 2, 3, 4}, clip = {5, 6, 7, 8};
  OLEINPLACEFRAMEINFO info;
  // The struct is filled with a pattern, so every field checked below must have been written by
  // GetWindowContext.
  std::memset(&info, 0x55, sizeof info);
  EXPECT_EQ(inPlace->GetWindowContext(&frame, &document, &position, &clip, &info), S_OK);
  EXPECT_EQ(frame, reinterpret_cast<IOleInPlaceFrame*>(Interface(2)));
  // The frame is handed out AddRef'd, taking the count from 1 to 2. The Release at 142 brings it
  // back to 1.
  EXPECT_EQ(site->refCount, 2);  // the frame was given with a reference
  EXPECT_EQ(document, nullptr);
  RECT client;
  GetClientRect(window, &client);
  for (const RECT& r : {position, clip}) {
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, client.right);
    EXPECT_EQ(r.bottom, client.bottom);
  }
  EXPECT_GT(client.right, 0);
  EXPECT_EQ(info.cb, sizeof(OLEINPLACEFRAMEINFO));
  // The struct holds UINT, BOOL, HWND, HACCEL and UINT. That is 5 × 4 = 20 bytes on 32-bit, and 4
  // + 4 + 8 + 8 + 4 = 28 padded to 32 on 64-bit.
  EXPECT_EQ(info.cb, sizeof(void*) == 8 ? 32u : 20u);
  EXPECT_FALSE(info.fMDIApp);
  EXPECT_EQ(info.hwndFrame, window);
  EXPECT_EQ(info.haccel, nullptr);
  EXPECT_EQ(info.cAccelEntries, 0u);
  frame->Release();

  EXPECT_EQ(inPlace->Scroll(SIZE{3, 4}), E_NOTIMPL);
  EXPECT_EQ(inPlace->OnUIDeactivate(FALSE), E_NOTIMPL);
  EXPECT_EQ(inPlace->OnInPlaceDeactivate(), S_OK);
  EXPECT_EQ(inPlace->DiscardUndoState(), E_NOTIMPL);
  EXPECT_EQ(inPlace->DeactivateAndUndo(), E_NOTIMPL);
  EXPECT_EQ(inPlace->OnPosRectChange(&position), S_OK);

  // A window that is gone is not given out.
  DestroyWindow(window);
  // Nulled so TearDown does not destroy the window again.
  window = nullptr;
  got = nullptr;
  EXPECT_EQ(inPlace->GetWindow(&got), S_FALSE);
  EXPECT_EQ(got, nullptr);
}

TEST_F(BrowserSiteTest, InPlaceFrameSlots) {
  // The frame reports the same window as the in-place site. Only SetStatusText and
  // TranslateAccelerator answer S_OK below.
  auto* frame = reinterpret_cast<IOleInPlaceFrame*>(Interface(2));
  HWND got = nullptr;
  EXPECT_EQ(frame->GetWindow(&got), S_OK);
  EXPECT_EQ(got, window);
  RECT border;
  BORDERWIDTHS widths = {1, 1, 1, 1};
  OLEMENUGROUPWIDTHS groups = {};
  MSG message = {};
  EXPECT_EQ(frame->ContextSensitiveHelp(FALSE), E_NOTIMPL);
  EXPECT_EQ(frame->GetBorder(&border), E_NOTIMPL);
  EXPECT_EQ(frame->RequestBorderSpace(&widths), E_NOTIMPL);
  EXPECT_EQ(frame->SetBorderSpace(&widths), E_NOTIMPL);
  EXPECT_EQ(frame->SetActiveObject(nullptr, L"x"), E_NOTIMPL);
  EXPECT_EQ(frame->InsertMenus(nullptr, &groups), E_NOTIMPL);
  EXPECT_EQ(frame->SetMenu(nullptr, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(frame->RemoveMenus(nullptr), E_NOTIMPL);
  EXPECT_EQ(frame->SetStatusText(L"status"), S_OK);
  EXPECT_EQ(frame->EnableModeless(TRUE), E_NOTIMPL);
  EXPECT_EQ(frame->TranslateAccelerator(&message, 0), S_OK);
}

TEST_F(BrowserSiteTest, DispatchSlots) {
  auto* dispatch = reinterpret_cast<IDispatch*>(Interface(3));
  UINT count = 7;
  ITypeInfo* type = nullptr;
  EXPECT_EQ(dispatch->GetTypeInfoCount(&count), E_NOTIMPL);
  EXPECT_EQ(dispatch->GetTypeInfo(0, 0, &type), E_NOTIMPL);
  wchar_t nameText[] = L"Anything";
  LPOLESTR names[] = {nameText};
  DISPID ids[1] = {42};
  // A preset 42 shows the site overwrites the id with DISPID_UNKNOWN for a name it does not know.
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  DISPPARAMS params = {};
  EXPECT_EQ(dispatch->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, nullptr,
                             nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
}

// A control that is only an in-place object: it notes what the host asks.
struct InPlaceControl : IOleInPlaceObject {
  LONG count = 1;
  RECT position = {}, clip = {};
  // Records the host's calls in order, each followed by a space.
  std::string calls;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // The in-place interface is given with an AddRef. The count checks below therefore show
    // whether the host released what it queried.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleInPlaceObject)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count; }
  ULONG STDMETHODCALLTYPE Release() override { return --count; }
  HRESULT STDMETHODCALLTYPE GetWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override {
    calls += "InPlaceDeactivate ";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UIDeactivate() override {
    calls += "UIDeactivate ";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT p, LPCRECT c) override {
    calls += "SetObjectRects ";
    position = *p;
    clip = *c;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return E_NOTIMPL; }
};

TEST_F(BrowserSiteTest, HostResizesAndLetsGoOfTheControl) {
  InPlaceControl control;
  BrowserHost host;
  // Ownership passes to the host, which releases the site in OnDestroy. The fixture's pointer is
  // nulled so TearDown does not release it as well.
  host.site = site;
  site = nullptr;  // the host's now
  host.site->object = &control;

  // The size becomes the site's bounds {0, 0, 120, 80} and is passed to the control as both
  // position and clip.
  host.OnSize(120, 80);
  const RECT expected = {0, 0, 120, 80};
  EXPECT_TRUE(EqualRect(&host.site->bounds, &expected));
  EXPECT_TRUE(EqualRect(&control.position, &expected));
  EXPECT_TRUE(EqualRect(&control.clip, &expected));
  // Back to 1, so any reference taken while resizing was returned.
  EXPECT_EQ(control.count, 1);

  host.OnDestroy();
  // SetObjectRects comes from OnSize. OnDestroy then UI-deactivates before it in-place
  // deactivates.
  EXPECT_EQ(control.calls, "SetObjectRects UIDeactivate InPlaceDeactivate ");
  // Zero means the host also released the control's own starting reference.
  EXPECT_EQ(control.count, 0);
  EXPECT_EQ(host.site, nullptr);
  EXPECT_EQ(host.browser, nullptr);
}

// Builds 1997 and below on the Windows platform give false, and 1998 gives true. The packed
// 0x040003B6 is far above 1998 as a whole number yet expects false, so the build must be read from
// its low word (950). The NT platform answers true even at 950.
TEST(BrowserHostTest, CharsetDeclaredOutsideTheEarlyWindows95Family) {
  struct Case {
    DWORD platform, build;
    bool declared;
  } cases[] = {
      {VER_PLATFORM_WIN32_WINDOWS, 950, false},
      {VER_PLATFORM_WIN32_WINDOWS, 0x040003B6, false},  // 4.0.950: version in the high word
      {VER_PLATFORM_WIN32_WINDOWS, 1997, false},
      {VER_PLATFORM_WIN32_WINDOWS, 1998, true},
      {VER_PLATFORM_WIN32_WINDOWS, 0x040A0898, true},  // 4.10.2200
      {VER_PLATFORM_WIN32_NT, 950, true},
      {VER_PLATFORM_WIN32_NT, 19045, true},
  };
  // The build is streamed so a failure names its case.
  for (const Case& c : cases) EXPECT_EQ(DeclaresCharset(c.platform, c.build), c.declared) << c.build;
}

}  // namespace
}  // namespace vx
#endif
