// Security descriptors ("ACL") and named streams ("STM") after extracted
// entries: the stream path and descriptor rules, the driver applying the
// blocks through a stand-in table of security calls (the calls an emulated
// Windows cannot show), the packer writing them, and on Windows a round
// trip of a real descriptor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "archive/extdata.h"
#include "pack/packer.h"
#include "platform/errors.h"
#include "platform/filesys.h"
#include "platform/paths.h"
#include "platform/security.h"
#include "platform/strings.h"
#include "tests/archive/archive_fixture.h"

namespace vx::testing {
namespace {

const wchar kSep = static_cast<wchar>(sys::kPathSeparator);

Bytes LeUnits(const std::u16string& s) {
  Bytes b(s.size() * 2);
  WideToLeBytes(s.c_str(), b.data(), static_cast<int>(s.size()));
  return b;
}

TEST(StreamPathTest, NamesAndLimits) {
  struct Case {
    std::u16string host, stream;
    StreamPath result;
    std::u16string path;  // when made
  } cases[] = {
      // A lone letter would be a drive: "a:s" names drive A.
      {u"a", u":s", StreamPath::kMade, std::u16string{u'.', kSep} + u"a:s"},
      {u"ab", u":s", StreamPath::kMade, u"ab:s"},
      {std::u16string{u'd', kSep, u'a'}, u":zone", StreamPath::kMade, std::u16string{u'd', kSep, u'a'} + u":zone"},
      {u"ab", u":s:$DATA", StreamPath::kMade, u"ab:s:$DATA"},
      {u"ab", u":s:$data", StreamPath::kMade, u"ab:s:$data"},
      // Names that would leave the file, name its main data or another kind
      // of stream, or are no stream name at all.
      {u"ab", u":x\\..\\..\\evil", StreamPath::kRejected, u""},
      {u"ab", u":x/../../evil", StreamPath::kRejected, u""},
      {u"ab", u"\\..\\evil", StreamPath::kRejected, u""},
      {u"ab", u"s", StreamPath::kRejected, u""},
      {u"ab", u":", StreamPath::kRejected, u""},
      {u"ab", u"::$DATA", StreamPath::kRejected, u""},
      {u"ab", u":s:$INDEX_ALLOCATION", StreamPath::kRejected, u""},
      {u"ab", u":s:t", StreamPath::kRejected, u""},
      {u"ab", std::u16string(u":a\0b", 4), StreamPath::kRejected, u""},
      {u"ab", u":a\tb", StreamPath::kRejected, u""},
      {u"", u":s", StreamPath::kRejected, u""},
  };
  for (const Case& c : cases) {
    const Bytes stored = LeUnits(c.stream);
    wchar path[kStreamPathLimit];
    EXPECT_EQ(MakeStreamPath(c.host.c_str(), stored.data(), stored.size(), path), c.result)
        << std::string(c.stream.begin(), c.stream.end());
    if (c.result == StreamPath::kMade) {
      EXPECT_EQ(std::u16string(path), c.path);
    }
  }
}

TEST(StreamPathTest, LengthLimit) {
  // Host "a" gets two units in front; the stream name fills up the rest.
  // 1026 units and more are too long; 1024 and 1025 are within that limit
  // but cannot be held by a name buffer of 1024 units, so they are refused
  // as the system refuses a name it cannot take.
  struct Case {
    size_t total;
    StreamPath result;
  } cases[] = {{1023, StreamPath::kMade},
               {1024, StreamPath::kRejected},
               {1025, StreamPath::kRejected},
               {1026, StreamPath::kTooLong},
               {1400, StreamPath::kTooLong}};
  for (const Case& c : cases) {
    const std::u16string stream = u":" + std::u16string(c.total - 3 - 1, u'x');
    Bytes stored = LeUnits(stream);
    wchar path[kStreamPathLimit];
    EXPECT_EQ(MakeStreamPath(u"a", stored.data(), stored.size(), path), c.result) << c.total;
    if (c.result == StreamPath::kMade) {
      EXPECT_EQ(WideLength(path), c.total);
    }
    // An odd byte count leaves the last byte out of the name.
    stored.push_back('y');
    EXPECT_EQ(MakeStreamPath(u"a", stored.data(), stored.size(), path), c.result) << c.total;
  }
}

// A self-relative descriptor: owner and group S-1-5-18, and a DACL that
// allows everyone (S-1-1-0) the access in `mask`.
Bytes Descriptor(uint32_t mask = 0x1F01FF) {
  auto put32 = [](Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  Bytes d = {1, 0, 0x04, 0x80};  // revision, control: DACL present, self-relative
  put32(d, 20);                  // owner
  put32(d, 32);                  // group
  put32(d, 0);                   // no SACL
  put32(d, 44);                  // DACL
  for (int i = 0; i < 2; ++i) {
    d.insert(d.end(), {1, 1, 0, 0, 0, 0, 0, 5});
    put32(d, 18);
  }
  d.insert(d.end(), {2, 0, 28, 0, 1, 0, 0, 0});    // ACL: revision, size 28, one entry
  d.insert(d.end(), {0, 0, 20, 0});                // allow, size 20
  put32(d, mask);
  d.insert(d.end(), {1, 1, 0, 0, 0, 0, 0, 1});     // S-1-1-0
  put32(d, 0);
  return d;
}

TEST(DescriptorTest, PartsMustLieInside) {
  const Bytes good = Descriptor();
  EXPECT_TRUE(IsSelfRelativeDescriptor(good.data(), good.size()));
  struct Case {
    const char* what;
    size_t at;      // byte changed (or the size cut when `cut`)
    uint8_t value;
    bool cut;
  } cases[] = {
      {"cut inside the ACL entry", 60, 0, true},
      {"cut inside the header", 19, 0, true},
      {"revision 2", 0, 2, false},
      {"not self-relative", 3, 0x00, false},
      {"owner past the end", 4, 72, false},
      {"owner SID with 15 sub-authorities", 21, 15, false},
      {"owner SID with 16 sub-authorities", 21, 16, false},
      {"ACL size past the end", 46, 29, false},
      {"ACL size below its header", 46, 7, false},
      {"entry size past the ACL", 54, 21, false},
      {"entry size below its header", 54, 3, false},
      {"two entries where one fits", 48, 2, false},
  };
  for (const Case& c : cases) {
    Bytes d = good;
    if (c.cut) d.resize(c.at);
    else d[c.at] = c.value;
    EXPECT_FALSE(IsSelfRelativeDescriptor(d.data(), d.size())) << c.what;
  }
  // No owner, group or DACL at all is still a well-formed descriptor.
  Bytes empty(good.begin(), good.begin() + 20);
  std::memset(empty.data() + 4, 0, 16);
  EXPECT_TRUE(IsSelfRelativeDescriptor(empty.data(), empty.size()));
}

// ---- the driver with a stand-in for the system's security calls ----

struct FakeSecurity {
  bool tokenOpens = true;
  bool grantSecurity = true;  // SeSecurityPrivilege granted
  bool setSucceeds = true;
  int tokensOpened = 0, tokensClosed = 0;
  std::vector<std::string> privileges;
  struct SetCall {
    std::string name;
    uint32_t info;
    Bytes descriptor;
  };
  std::vector<SetCall> sets;
  Bytes descriptorToGive;            // what getFileSecurity answers (empty: fails)
  std::u16string streamHostSuffix;   // hosts ending in this have the streams below
  std::vector<std::u16string> streams;
};

FakeSecurity& Fake() {
  static FakeSecurity fake;
  return fake;
}

// The bytes of a self-relative descriptor, from its header to its last part.
Bytes DescriptorBytes(const uint8_t* d) {
  auto le32 = [&](int at) { return uint32_t(d[at] | d[at + 1] << 8 | d[at + 2] << 16 | d[at + 3] << 24); };
  size_t end = 20;
  for (int field = 4; field <= 16; field += 4) {
    const uint32_t offset = le32(field);
    if (!offset) continue;
    const size_t size = field <= 8 ? 8 + 4 * d[offset + 1] : size_t(d[offset + 2] | d[offset + 3] << 8);
    end = std::max(end, offset + size);
  }
  return Bytes(d, d + end);
}

const SecurityCalls kFakeCalls = {
    true,
    [] {
      if (!Fake().tokenOpens) return kNoToken;
      ++Fake().tokensOpened;
      return intptr_t(77);
    },
    [](intptr_t token, const char* name) {
      EXPECT_EQ(token, 77);
      Fake().privileges.push_back(name);
      return std::strcmp(name, "SeSecurityPrivilege") != 0 || Fake().grantSecurity;
    },
    [](intptr_t token) {
      EXPECT_EQ(token, 77);
      ++Fake().tokensClosed;
    },
    [](const char* name, const wchar* wideName, uint32_t info, const uint8_t* descriptor) {
      Fake().sets.push_back({name, info, DescriptorBytes(descriptor)});
      return Fake().setSucceeds;
    },
    [](const char*, const wchar*, uint32_t, GrowArray<uint8_t>& descriptor) {
      descriptor.Resize(0);
      descriptor.Append(Fake().descriptorToGive.data(), Fake().descriptorToGive.size());
      return !Fake().descriptorToGive.empty();
    },
    [](const wchar* host, void (*found)(const wchar*, uint64_t, void*), void* context) {
      const std::u16string h(host), suffix = Fake().streamHostSuffix;
      if (suffix.empty() || h.size() < suffix.size() || h.compare(h.size() - suffix.size(), suffix.size(), suffix))
        return;
      for (const std::u16string& s : Fake().streams) found(s.c_str(), 0, context);
    },
};

// Stream files have names that the standard library's path joining takes
// for a drive ("f:s") on Windows, and its recursive removal never gets past
// them; they go first, through the platform's own search, with the
// read-only marks that would stop the removal.
void ClearForRemoval(const std::string& dir) {
  DirScanner scanner;
  scanner.SetMask((dir + "/*").c_str());
  FoundFile found;
  std::vector<std::string> folders;
  while (scanner.Next(found)) {
    ClearAttributes(found.name, nullptr);
    if (found.isDirectory) folders.push_back(found.name);
    else if (std::strchr(NamePart(found.name), ':')) DeleteByName(found.name, nullptr);
  }
  for (const std::string& folder : folders) ClearForRemoval(folder);
}

class ExtDataTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    Fake() = FakeSecurity();
    Privileges() = PrivilegeState();
    OverrideSecurityCalls(&kFakeCalls);
  }
  void TearDown() override {
    ClearForRemoval(base.string());
    OverrideSecurityCalls(nullptr);
    Privileges() = PrivilegeState();
    ScratchTest::TearDown();
  }

  int ExtractWith(const fs::path& archive, bool restoreSecurity, const char* password = nullptr) {
    ResetReporter();
    ExtractSettings settings;
    settings.archiveNames.AddName(archive.string().c_str(), nullptr);
    settings.fileMasks.AddName("*", nullptr);
    settings.restoreSecurity = restoreSecurity;
    if (password) CopyString(settings.password, password, kPasswordSize);
    auto state = std::make_unique<ExtractState>();
    ExtractArchives(*state, settings);
    return Reporter().exitCode;
  }
};

// A service block as the packer writes it, stored.
EntryHeader Service(const char* name, const std::string& payload, const Bytes& serviceData = {}) {
  EntryHeader h = ArchiveBytes::StoredFile(name, payload);
  h.headKind = kHeadService;
  h.attributes = 0;
  h.dosModTime = 0;
  h.serviceData = serviceData;
  return h;
}

std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A stream of a file as the systems here keep it: an ordinary file beside
// its host. Built as one string: "a:s" alone (or appended as a part) would
// name drive A on Windows.
fs::path StreamFile(const std::string& host, const std::string& stream) {
  return fs::path("./" + host + ":" + stream);
}

TEST_F(ExtDataTest, DescriptorsWithAndWithoutTheSecurityPrivilege) {
  const Bytes descriptor = Descriptor();
  struct Case {
    bool tokenOpens, grantSecurity;
    uint32_t info;
  } cases[] = {
      {true, true, kOwnerSecurity | kGroupSecurity | kDaclSecurity | kSaclSecurity},
      {true, false, kOwnerSecurity | kGroupSecurity | kDaclSecurity},
      {false, true, kOwnerSecurity | kGroupSecurity | kDaclSecurity},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.tokenOpens << c.grantSecurity);
    const fs::path dest = root / ("case" + std::to_string(++n));
    fs::create_directories(dest);
    fs::current_path(dest);
    Fake() = FakeSecurity();
    Fake().tokenOpens = c.tokenOpens;
    Fake().grantSecurity = c.grantSecurity;
    Privileges() = PrivilegeState();
    ArchiveBytes a;
    a.AddFile("one", "1");
    a.AppendEntry(Service("ACL", AsString(descriptor)), AsString(descriptor));
    a.AddFile("two", "2");
    a.AppendEntry(Service("ACL", AsString(descriptor)), AsString(descriptor));
    a.AddEnd();
    a.WriteTo("../a.tuk");
    EXPECT_EQ(ExtractWith("../a.tuk", true), 0);
    fs::current_path(root);
    ASSERT_EQ(Fake().sets.size(), 2u);
    EXPECT_EQ(Fake().sets[0].name, "one");
    EXPECT_EQ(Fake().sets[1].name, "two");
    for (const auto& set : Fake().sets) {
      EXPECT_EQ(set.info, c.info);
      EXPECT_EQ(set.descriptor, descriptor);
    }
    // The privileges are asked for once in the process, the security one
    // first; the restore privilege's answer does not matter.
    EXPECT_EQ(Fake().tokensOpened, c.tokenOpens ? 1 : 0);
    EXPECT_EQ(Fake().tokensClosed, Fake().tokensOpened);
    if (c.tokenOpens)
      EXPECT_EQ(Fake().privileges, (std::vector<std::string>{"SeSecurityPrivilege", "SeRestorePrivilege"}));
    else
      EXPECT_TRUE(Fake().privileges.empty());
  }
}

TEST_F(ExtDataTest, RefusedAndMalformedDescriptorsWarnWithoutAMessage) {
  Bytes broken = Descriptor();
  broken[46] = 200;  // the DACL claims more bytes than the block has
  ArchiveBytes a;
  a.AddFile("refused", "1");
  a.AppendEntry(Service("ACL", AsString(Descriptor())), AsString(Descriptor()));
  a.AddFile("broken", "2");
  a.AppendEntry(Service("ACL", AsString(broken)), AsString(broken));
  a.AddEnd();
  a.WriteTo("../a.tuk");
  Fake().setSucceeds = false;
  EXPECT_EQ(ExtractWith("../a.tuk", true), kExitWarning);
  // Only the well-formed one reached the system.
  ASSERT_EQ(Fake().sets.size(), 1u);
  EXPECT_EQ(Fake().sets[0].name, "refused");
  EXPECT_TRUE(ErrorLines().empty());
  EXPECT_EQ(ReadFile("refused"), "1");
  EXPECT_EQ(ReadFile("broken"), "2");
}

TEST_F(ExtDataTest, WhichBlocksApply) {
  const std::string d = AsString(Descriptor());
  ArchiveBytes a;
  EntryHeader folder = ArchiveBytes::StoredFile("dir", "");
  folder.flags = kFileDirMask;
  folder.attributes = kAttrDirectory;
  a.AppendEntry(folder, "");
  a.AppendEntry(Service("ACL", d), d);  // a folder's descriptor applies too
  a.AddFile("dir\\kept", "k");
  a.AppendEntry(Service("STM", "data", LeUnits(u":s")), "data");
  // A block with a damaged header is not applied.
  EntryHeader damaged = Service("STM", "bad", LeUnits(u":d"));
  damaged.checksumOverride = 0x1234;
  a.AppendEntry(damaged, "bad");
  // The continuation of a payload from an earlier volume is not one.
  EntryHeader continued = Service("STM", "rest", LeUnits(u":c"));
  continued.flags |= kFileSplitBefore;
  a.AppendEntry(continued, "rest");
  // Other names are passed over.
  a.AppendEntry(Service("XYZ", "x"), "x");
  // After an entry that was not extracted nothing applies.
  EntryHeader unknown = ArchiveBytes::StoredFile("dir\\unknown", "u");
  unknown.unpackVersion = 20;
  unknown.method = 0x33;
  a.AppendEntry(unknown, "u");
  a.AppendEntry(Service("STM", "never", LeUnits(u":n")), "never");
  a.AppendEntry(Service("ACL", d), d);
  a.AddEnd();
  a.WriteTo("../a.tuk");

  for (bool restoreSecurity : {true, false}) {
    SCOPED_TRACE(restoreSecurity);
    ClearForRemoval("dir");
    fs::remove_all("dir");
    Fake().sets.clear();
    ExtractWith("../a.tuk", restoreSecurity);
    // Security descriptors only when asked for; streams always.
    if (restoreSecurity) {
      ASSERT_EQ(Fake().sets.size(), 1u);
      EXPECT_EQ(Fake().sets[0].name, "dir");
    } else {
      EXPECT_TRUE(Fake().sets.empty());
    }
    EXPECT_EQ(ReadFile(StreamFile("dir/kept", "s")), "data");
    EXPECT_FALSE(fs::exists(StreamFile("dir/kept", "d")));
    EXPECT_FALSE(fs::exists(StreamFile("dir/kept", "c")));
    EXPECT_FALSE(fs::exists(StreamFile("dir/unknown", "n")));
  }
}

TEST_F(ExtDataTest, StreamOfAReadOnlyOneLetterFile) {
  ArchiveBytes a;
  EntryHeader host = ArchiveBytes::StoredFile("a", "host");
  host.attributes = kAttrArchive | kAttrReadOnly;
  a.AppendEntry(host, "host");
  a.AppendEntry(Service("STM", "stream one", LeUnits(u":one")), "stream one");
  a.AppendEntry(Service("STM", "stream two", LeUnits(u":two")), "stream two");
  a.AddFile("b", "no streams");
  a.AddEnd();
  a.WriteTo("../a.tuk");
  EXPECT_EQ(ExtractWith("../a.tuk", true), 0);
  // Written beside "a", not to a drive A.
  EXPECT_EQ(ReadFile(StreamFile("a", "one")), "stream one");
  EXPECT_EQ(ReadFile(StreamFile("a", "two")), "stream two");
  EXPECT_EQ(ReadFile("a"), "host");
  // The host is read-only again, and its times are the stored ones, as
  // those of a file without streams.
  EXPECT_TRUE(GetAttributes("a", nullptr) & kAttrReadOnly);
  EXPECT_EQ(fs::last_write_time("a"), fs::last_write_time("b"));
}

TEST_F(ExtDataTest, StreamsThatCannotBeWritten) {
  ArchiveBytes a;
  a.AddFile("a", "host");
  // 3 + 1023 units: over the limit, damaged data.
  const std::u16string tooLong = u":" + std::u16string(1022, u'x');
  a.AppendEntry(Service("STM", "long", LeUnits(tooLong)), "long");
  a.AddFile("b", "host");
  // A name that would climb out of the destination.
  a.AppendEntry(Service("STM", "evil", LeUnits(u":x/../../evil")), "evil");
  a.AppendEntry(Service("STM", "evil", LeUnits(u":x\\..\\..\\evil")), "evil");
  a.AddFile("c", "host");
  // A payload that fails its CRC is not kept.
  EntryHeader bad = Service("STM", "good", LeUnits(u":crc"));
  bad.dataCrc ^= 1;
  a.AppendEntry(bad, "good");
  a.AddEnd();
  a.WriteTo("../a.tuk");

  fs::create_directories("dest");
  fs::current_path("dest");
#ifndef _WIN32
  // A folder where a path through "b:x" would pass, had the name been taken
  // (Windows drops the ".." parts of a path by their text alone).
  fs::create_directories("b:x");
#endif
  EXPECT_EQ(ExtractWith("../../a.tuk", true), kExitDamaged);
  EXPECT_EQ(ReadFile("a"), "host");
  EXPECT_EQ(ReadFile("b"), "host");
  EXPECT_EQ(ReadFile("c"), "host");
  // Nothing but the three files, inside or outside the destination.
  fs::current_path(root);
  EXPECT_FALSE(fs::exists(base / "evil"));
  EXPECT_FALSE(fs::exists(root / "evil"));
  size_t count = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) count += e.is_regular_file();
  EXPECT_EQ(count, 3u);
  // The refused names were reported as files that cannot be created.
  const auto errors = ErrorLines();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("Cannot create"), std::string::npos);
  EXPECT_NE(errors[0].find("evil"), std::string::npos);
}

TEST_F(ExtDataTest, EncryptedPayloadsUseTheEntriesPassword) {
  const Bytes descriptor = Descriptor();
  WriterOptions options;
  CopyString(options.password, "secret", kPasswordSize);
  {
    ArchiveWriter w;
    ASSERT_TRUE(w.Open("../a.tuk", options));
    // A folder carries no data: its descriptor is the first thing that
    // needs the password.
    EntryHeader folder = ArchiveBytes::StoredFile("dir", "");
    folder.flags = kFileDirMask;
    folder.attributes = kAttrDirectory;
    ASSERT_TRUE(w.AddEntry(folder, nullptr));
    MemorySource d1(descriptor.data(), descriptor.size());
    ASSERT_TRUE(w.AddEntry(Service("ACL", AsString(descriptor)), &d1));
    const std::string data = "file data";
    MemorySource f(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    ASSERT_TRUE(w.AddEntry(ArchiveBytes::StoredFile("dir\\f", data), &f));
    const std::string stream = "stream data";
    MemorySource s(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
    ASSERT_TRUE(w.AddEntry(Service("STM", stream, LeUnits(u":s")), &s));
    ASSERT_TRUE(w.Finish());
  }
  vx::test::Hooks().passwords.push_back("secret");
  EXPECT_EQ(ExtractWith("../a.tuk", true), 0);
  // Asked once, for the folder's descriptor; the file and its stream use it.
  ASSERT_EQ(vx::test::Hooks().passwordAsked.size(), 1u);
  EXPECT_EQ(vx::test::Hooks().passwordAsked[0].name, "dir");
  ASSERT_EQ(Fake().sets.size(), 1u);
  EXPECT_EQ(Fake().sets[0].descriptor, descriptor);
  EXPECT_EQ(ReadFile(fs::path("dir") / "f"), "file data");
  EXPECT_EQ(ReadFile(StreamFile("dir/f", "s")), "stream data");

  // Without an answer the descriptor is passed over; the walk ends at the
  // encrypted file as usual.
  ClearForRemoval("dir");
  fs::remove_all("dir");
  vx::test::ResetHooks();
  Fake().sets.clear();
  ExtractWith("../a.tuk", true);
  EXPECT_TRUE(Fake().sets.empty());
  EXPECT_TRUE(fs::is_directory("dir"));
  EXPECT_FALSE(fs::exists(fs::path("dir") / "f"));
}

#ifndef _WIN32
TEST_F(ExtDataTest, PosixHasNoDescriptorsOrStreams) {
  OverrideSecurityCalls(nullptr);
  const std::string d = AsString(Descriptor());
  ArchiveBytes a;
  a.AddFile("file", "host");
  a.AppendEntry(Service("ACL", d), d);
  a.AppendEntry(Service("STM", "data", LeUnits(u":s")), "data");
  a.AddEnd();
  a.WriteTo("../a.tuk");
  EXPECT_EQ(ExtractWith("../a.tuk", true), 0);
  EXPECT_EQ(ReadFile("file"), "host");
  EXPECT_FALSE(fs::exists("file:s"));
}
#endif

// ---- the packer ----

// Names of the service blocks of an archive, in order.
std::vector<std::string> ServiceBlocks(const std::string& archive) {
  ExtractSettings settings;
  ArchiveReader reader(&settings);
  std::vector<std::string> names;
  if (!reader.file.OpenExisting(archive.c_str(), nullptr) || !reader.CheckArchive(false)) return names;
  while (reader.ReadNextBlock() > 0 && reader.currentType != kHeadEnd) {
    if (reader.currentType == kHeadService) names.push_back(reader.serviceEntry.name);
    reader.SkipToNextBlock();
  }
  return names;
}

TEST_F(ExtDataTest, PackerStoresDescriptorsAndStreams) {
  fs::create_directories("src");
  WriteFile("src/f", "the file");
  // The streams here are ordinary files beside their host; only the file
  // itself is packed, so they are not entries too.
  const std::string text = "a stream that compresses: " + std::string(3000, 'z');
  WriteFile("src/f:text", text);
  WriteFile("src/f:random", Pattern(70000, 5));
  Fake().streamHostSuffix = u"f";
  Fake().streams = {u":text", u":random"};
  Fake().descriptorToGive = Descriptor(0x120089);

  struct Case {
    int level;
    const char* password;
    uint64_t volumeSize;
    bool acl, streams;
  } cases[] = {
      {0, "", 0, true, true},
      {3, "", 0, true, true},
      {5, "pw", 0, true, true},
      {1, "", 30000, true, true},  // the random stream is split over volumes
      {3, "", 0, false, true},
      {3, "", 0, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << c.level << " password " << c.password << " volumes "
                                    << c.volumeSize << " acl " << c.acl << " streams " << c.streams);
    const std::string archive = "../p" + std::to_string(++n) + ".tuk";
    PackOptions options;
    options.level = c.level;
    options.volumeSize = c.volumeSize;
    CopyString(options.password, c.password, kPasswordSize);
    options.securityDescriptors = c.acl;
    options.streams = c.streams;
    std::string error;
    std::vector<std::string> volumes;
    ASSERT_TRUE(PackArchive(archive, {"src/f"}, options, error, &volumes)) << error;
    std::vector<std::string> expected;
    if (c.acl) expected.push_back("ACL");
    if (c.streams) expected.insert(expected.end(), {"STM", "STM"});
    if (!c.volumeSize) EXPECT_EQ(ServiceBlocks(archive), expected);
    else EXPECT_GT(volumes.size(), 1u);

    const fs::path out = "out" + std::to_string(n);
    fs::create_directories(out);
    fs::current_path(out);
    Fake().sets.clear();
    EXPECT_EQ(ExtractWith(fs::path("..") / volumes.front(), true, c.password), 0);
    EXPECT_EQ(ReadFile("f"), "the file");
    if (c.streams) {
      EXPECT_EQ(ReadFile(StreamFile("f", "text")), text);
      EXPECT_TRUE(ReadFile(StreamFile("f", "random")) == Pattern(70000, 5));
    } else {
      EXPECT_FALSE(fs::exists(StreamFile("f", "text")));
    }
    ASSERT_EQ(Fake().sets.size(), c.acl ? 1u : 0u);
    if (c.acl) {
      EXPECT_EQ(Fake().sets[0].descriptor, Descriptor(0x120089));
    }
    fs::current_path(root);
  }
}

TEST_F(ExtDataTest, PackerWritesNothingWithoutTheSystemsSupport) {
  SecurityCalls absent = kFakeCalls;
  absent.present = false;
  OverrideSecurityCalls(&absent);
  fs::create_directories("src");
  WriteFile("src/f", "the file");
  WriteFile("src/f:s", "stream");
  Fake().streamHostSuffix = u"f";
  Fake().streams = {u":s"};
  Fake().descriptorToGive = Descriptor();
  PackOptions options;
  options.securityDescriptors = true;
  std::string error;
  ASSERT_TRUE(PackArchive("../a.tuk", {"src/f"}, options, error, nullptr)) << error;
  EXPECT_TRUE(ServiceBlocks("../a.tuk").empty());

}

// ---- the system's own calls ----

#ifdef _WIN32
// Where the system keeps descriptors (under emulation only the DACL, as
// permission bits), one set on a file comes back after packing and
// extracting with restoring on, and not with it off.
TEST_F(ExtDataTest, SystemDescriptorRoundTrip) {
  OverrideSecurityCalls(nullptr);
  ASSERT_TRUE(Security().present);
  fs::create_directories("src");
  WriteFile("src/f", "data");
  const Bytes everyone = Descriptor();
  ASSERT_TRUE(Security().setFileSecurity("src\\f", nullptr, kDaclSecurity, everyone.data()));
  const uint32_t info = kOwnerSecurity | kGroupSecurity | kDaclSecurity;
  GrowArray<uint8_t> original;
  ASSERT_TRUE(Security().getFileSecurity("src\\f", nullptr, info, original));

  PackOptions options;
  options.securityDescriptors = true;
  std::string error;
  ASSERT_TRUE(PackArchive("../a.tuk", {"src/f"}, options, error, nullptr)) << error;
  EXPECT_EQ(ServiceBlocks("../a.tuk"), std::vector<std::string>{"ACL"});

  for (bool restore : {true, false}) {
    SCOPED_TRACE(restore);
    const fs::path out = restore ? "restored" : "plain";
    fs::create_directories(out);
    fs::current_path(out);
    EXPECT_EQ(ExtractWith("../../a.tuk", restore), 0);
    GrowArray<uint8_t> now;
    ASSERT_TRUE(Security().getFileSecurity("f", nullptr, info, now));
    const bool same = now.Count() == original.Count() &&
                      std::memcmp(now.Data(), original.Data(), now.Count()) == 0;
    EXPECT_EQ(same, restore);
    fs::current_path(root);
  }
}
#endif

}  // namespace
}  // namespace vx::testing
