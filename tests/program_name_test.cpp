// The failure report names the program's own file, however it was started and named and
// wherever it lies: started through the dynamic loader, deleted, replaced, hard-linked, named
// with line ends, backslashes or the system's own " (deleted)", on btrfs and on overlays (those
// with 64-bit inode numbers too), and with a folder on its path closed to the program's user.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "program_files.h"
#include "program_runner.h"
#include "program_under_test.h"
#include "report_matcher.h"

namespace console::test {
namespace {

using ModuleNameTest = LinuxLayerTest;
using LoaderStartTest = HostLoaderTest;

TEST_F(LoaderStartTest, StartedThroughTheDynamicLoaderTheProgramIsNamed) {
  const std::string loader = InterpreterOf(Programs().primetest_file);
  ASSERT_FALSE(loader.empty());
  const RunResult run = RunProgram({loader, Programs().primetest_file}, {.input = "abc\n"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, IsReport(Programs().primetest_module, "Invalid numeric input\\."));
}

// Starts primetest from the path, removes that name while the program waits for its number,
// does what else the case asks, and expects the report to name the program as it was started
// (reported: the name as a regular expression).
void ExpectNamedAfterLosingItsName(
    const std::string& path, const std::function<void()>& afterwards = [] {},
    const std::string& reported = Programs().primetest_module) {
  InteractiveSession session(WithProgramFile(Programs().primetest, path), Channel::Pipes);
  ASSERT_TRUE(session.WaitUntilBlocked());  // started, and waiting for its number
  ASSERT_EQ(::unlink(path.c_str()), 0);
  afterwards();
  session.Type("abc\n");
  std::string out;
  EXPECT_EQ(session.Finish(out), 1);
  EXPECT_THAT(session.ErrorOutput(), IsReport(reported, "Invalid numeric input\\."));
}

TEST_F(ModuleNameTest, AProgramFileDeletedOrReplacedWhileItRunsKeepsItsName) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "deleted");
    const ProgramCopy copy("primetest");
    // An upgrade puts a new file in the old one's place.
    ExpectNamedAfterLosingItsName(copy.Path(), [&] {
      if (replaced) std::ofstream(copy.Path()) << "#!/bin/sh\n";
    });
  }
}

// The system writes the path of a file that has lost its name with " (deleted)" after it, and a
// line end as itself: a deleted program's odd name is named as it was.
TEST_F(ModuleNameTest, AnOddlyNamedProgramDeletedWhileItRunsKeepsItsName) {
  for (const auto& [name, reported] :
       {std::pair{"a\\012b", "a\\\\012b"}, std::pair{"two\nlines", "two\nlines"}}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(name)));
    const ProgramCopy copy(name);
    ExpectNamedAfterLosingItsName(
        copy.Path(), [] {}, reported);
  }
}

// With the mark the system adds, a name of 246 bytes or more is longer than any file's name can
// be, so no other file has it: a deleted program so named loses the mark alone.
TEST_F(ModuleNameTest, ADeletedProgramWhoseNameTheMarkMakesTooLongLosesOnlyTheMark) {
  for (const std::size_t length : {std::size_t{246}, std::size_t{255}}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'q');
    const ProgramCopy copy(name);
    ExpectNamedAfterLosingItsName(
        copy.Path(), [] {}, name);
  }
}

// Started by an absolute path of 4086 bytes and deleted, a program's path with the mark is 4096
// bytes, longer than the system takes: no file has it, and the mark goes.
TEST_F(ModuleNameTest, ADeletedProgramWhosePathTheMarkMakesTooLongLosesOnlyTheMark) {
  constexpr std::size_t kPathLength = 4086;
  const TemporaryFolder folder("long-path");
  const std::string name = "primetest";
  std::string path = folder.Path();
  const std::string step = "/" + std::string(99, 'd');
  while (path.size() + step.size() + 1 + name.size() < kPathLength) {
    path += step;
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path.size();
  }
  const std::size_t rest = kPathLength - path.size() - 1 - name.size();
  ASSERT_GT(rest, 1U);
  path += "/" + std::string(rest - 1, 'e');
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  path += "/" + name;
  ASSERT_EQ(path.size(), kPathLength);
  CopyPrimetestTo(path);
  ExpectNamedAfterLosingItsName(
      path, [] {}, name);
}

// The system marks a file that has lost its name with " (deleted)" after it; a file named so
// keeps the words.
TEST(ProgramNameTest, AProgramNamedAsIfDeletedKeepsItsWholeName) {
  const std::string name = "primetest (deleted)" + ProgramExtension();
  const std::string reported = "primetest \\(deleted\\)" + ProgramExtension();
  const ProgramCopy copy(name);
  const RunResult run =
      RunProgram(WithProgramFile(Programs().primetest, copy.Path()), {.input = "abc\n"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, IsReport(reported, "Invalid numeric input\\."));
}

// The system's address map writes a line end in a name as "\012", leaves a backslash as it is
// and adds " (deleted)" to the path of a file that lost that name: the report gives the name
// the file has, started directly and through the dynamic loader.
struct OddName {
  std::string name;
  std::string reported;  // as a regular expression
};

void PrintTo(const OddName& odd, std::ostream* out) { *out << ::testing::PrintToString(odd.name); }

class OddNameTest : public LinuxLayerTest, public ::testing::WithParamInterface<OddName> {};

TEST_P(OddNameTest, TheReportGivesTheFilesOwnName) {
  const ProgramCopy copy(GetParam().name);
  std::vector<Command> starts = {WithProgramFile(Programs().primetest, copy.Path())};
  if (Programs().startable_by_host_loader) {
    starts.push_back({InterpreterOf(Programs().primetest_file), copy.Path()});
  }
  for (const Command& start : starts) {
    SCOPED_TRACE(start.front());
    const RunResult run = RunProgram(start, {.input = "abc\n"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_THAT(run.err, IsReport(GetParam().reported, "Invalid numeric input\\."));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, OddNameTest,
    ::testing::Values(OddName{"two\nlines", "two\nlines"},
                      OddName{"primetest (deleted)", "primetest \\(deleted\\)"},
                      OddName{"primetest\\", "primetest\\\\"}, OddName{"x\\\ny", "x\\\\\ny"},
                      OddName{"a\\012b", "a\\\\012b"},
                      OddName{"a\\012b\nc (deleted)", "a\\\\012b\nc \\(deleted\\)"},
                      OddName{"line end\n", "line end\n"},
                      OddName{std::string(245, 'p') + " (deleted)",
                              std::string(245, 'p') + " \\(deleted\\)"}),
    [](const auto& info) { return "Name" + std::to_string(info.index); });

// A program file that loses the name it was started by while another name keeps the file
// (a second hard link, or the lower layer of an overlay) is named by the name it had.
TEST_F(ModuleNameTest, AProgramWhoseNameIsRemovedWhileAHardLinkKeepsItIsNamedSo) {
  const ProgramCopy copy("primetest");
  const std::string second_link = copy.Path() + "-link";
  ASSERT_EQ(::link(copy.Path().c_str(), second_link.c_str()), 0);
  ExpectNamedAfterLosingItsName(copy.Path());
  ::unlink(second_link.c_str());
}

// An overlay's file removed from the merged view stays in the lower layer: the kernel marks the
// path deleted, though the mapped file keeps its name there.
TEST_F(ModuleNameTest, AProgramRemovedFromAnOverlayIsNamedSo) {
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "this system lets no test make a mount namespace of its own";
  }
  const ProgramCopy lower("primetest");
  const std::string top = lower.Path().substr(0, lower.Path().rfind('/')) + "-overlay";
  for (const char* folder : {"", "/upper", "/work", "/merged"}) {
    ASSERT_EQ(::mkdir((top + folder).c_str(), 0700), 0) << top + folder;
  }
  const std::string lower_folder = lower.Path().substr(0, lower.Path().rfind('/'));
  const std::string options =
      "lowerdir=" + lower_folder + ",upperdir=" + top + "/upper,workdir=" + top + "/work";
  if (::mount("overlay", (top + "/merged").c_str(), "overlay", 0, options.c_str()) != 0) {
    RemoveTree(top);
    GTEST_SKIP() << "this system makes no overlay here: errno " << errno;
  }
  ExpectNamedAfterLosingItsName(top + "/merged/primetest");
  ::umount((top + "/merged").c_str());
  RemoveTree(top);
}

// The report is converted to the console's code page, where the platform has one of its own.
TEST(ProgramNameTest, AProgramNamedOutsideAsciiIsNamedInTheConsolesCodePage) {
  const std::string extension = ProgramExtension();
  const ProgramCopy copy("pr\xC3\xADmetest" + extension);
  const RunResult run =
      RunProgram(WithProgramFile(Programs().primetest, copy.Path()), {.input = "abc\n"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, IsReport("pr" + Programs().accent_in_report + "metest" + extension,
                                "Invalid numeric input\\."));
}

// Beside a program named with the four characters \012, files named with a line end in their
// place: the report names the program, not a decoy.
TEST_F(ModuleNameTest, ADecoyNamedWithALineEndIsNotTakenForTheProgram) {
  const ProgramCopy copy("a\\012b");
  const std::string decoy = copy.Folder() + "/a\nb";
  for (const bool symlink : {false, true}) {
    SCOPED_TRACE(symlink ? "a symbolic link to the program" : "a file");
    ::unlink(decoy.c_str());
    if (symlink) {
      ASSERT_EQ(::symlink(copy.Path().c_str(), decoy.c_str()), 0);
    } else {
      std::ofstream(decoy) << "decoy";
    }
    const RunResult run =
        RunProgram(WithProgramFile(Programs().primetest, copy.Path()), {.input = "abc\n"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_THAT(run.err, IsReport("a\\\\012b", "Invalid numeric input\\."));
  }
}

// A name with a line end and seven \012: no reading of the address map's text can be guessed
// so many ways, and the mapping's link gives the name's own bytes.
TEST_F(ModuleNameTest, ANameWithALineEndAndSevenEscapesIsNamedExactly) {
  std::string name = "a\n", reported = "a\n";
  for (int i = 0; i < 7; ++i) {
    name += "\\012";
    reported += "\\\\012";
  }
  const ProgramCopy copy(name);
  const RunResult run =
      RunProgram(WithProgramFile(Programs().primetest, copy.Path()), {.input = "abc\n"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, IsReport(reported, "Invalid numeric input\\."));
}

// The names whose reading the system's own texts leave open: its mark, and its escape.
const OddName kAmbiguousNames[] = {{"bt (deleted)", "bt \\(deleted\\)"}, {"a\\012b", "a\\\\012b"}};

// Copies primetest into the folder under each ambiguous name, and expects each run from the
// other folder (the same files, seen another way) to be named so.
void ExpectAmbiguousNamesNamed(const std::string& copied_to, const std::string& run_from) {
  for (const OddName& odd : kAmbiguousNames) {
    SCOPED_TRACE(::testing::PrintToString(odd.name));
    CopyPrimetestTo(copied_to + "/" + odd.name);
    const RunResult run = RunProgram(
        WithProgramFile(Programs().primetest, run_from + "/" + odd.name), {.input = "abc\n"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_THAT(run.err, IsReport(odd.reported, "Invalid numeric input\\."));
  }
}

bool Succeeds(const Command& command) { return RunProgram(command, {}).exit_code == 0; }

// Mounts made in a mount namespace of the test's own, which no other process sees; each is
// taken down, last first, before its folder is removed.
class OwnMountsTest : public ModuleNameTest {
 protected:
  // Whether the test mounts anything: one that does not runs where no namespace can be made.
  virtual bool Mounts() const { return true; }

  void SetUp() override {
    ModuleNameTest::SetUp();
    if (IsSkipped() || !Mounts()) return;
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "this system lets no test make a mount namespace of its own";
    }
  }
  void TearDown() override {
    for (auto at = mounted_.rbegin(); at != mounted_.rend(); ++at)
      ::umount2(at->c_str(), MNT_DETACH);
  }

  bool Mount(const Command& command, const std::string& target) {
    if (!Succeeds(command)) return false;
    mounted_.push_back(target);
    return true;
  }

  // Mounts a new btrfs, made on an image in the scratch folder, at scratch/btrfs: its path, or
  // empty where this system cannot, with the reason.
  std::string MountBtrfs(std::string& why_not) {
    const std::string make_btrfs = ToolPath("mkfs.btrfs");
    const std::string image = scratch_.Path() + "/image", folder = scratch_.Path() + "/btrfs";
    if (make_btrfs.empty()) {
      why_not = "mkfs.btrfs (btrfs-progs) is not installed";
      return {};
    }
    std::ofstream(image).close();
    if (::mkdir(folder.c_str(), 0755) != 0 || ::truncate(image.c_str(), 160L << 20) != 0 ||
        !Succeeds({make_btrfs, "-q", image})) {
      ADD_FAILURE() << "cannot make a btrfs image in " << scratch_.Path();
      return {};
    }
    if (!Mount({"mount", "-o", "loop", image, folder}, folder)) {
      why_not = "this system gives the test no loop device to mount an image on";
      return {};
    }
    return folder;
  }

  const TemporaryFolder scratch_{"mounts"};

 private:
  std::vector<std::string> mounted_;
};

// On btrfs the device that the address map writes for a file is not the one stat gives.
TEST_F(OwnMountsTest, OnBtrfsTheNamesAreRead) {
  std::string why_not;
  const std::string folder = MountBtrfs(why_not);
  if (folder.empty()) GTEST_SKIP() << why_not;
  ExpectAmbiguousNamesNamed(folder, folder);
}

// A file of another file system may have the program's inode number: only the device tells
// them apart. Two new memory file systems number their files alike, and the program's name with
// the mark is made the other's file of its number by a bind mount once the program is deleted.
TEST_F(OwnMountsTest, AMarkedFileOfTheSameInodeNumberOnAnotherFileSystemIsAnothers) {
  const std::string first = scratch_.Path() + "/first", second = scratch_.Path() + "/second";
  for (const std::string& folder : {first, second}) {
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    if (!Mount({"mount", "-t", "tmpfs", "tmpfs", folder}, folder)) {
      GTEST_SKIP() << "this system mounts no tmpfs here";
    }
  }
  const std::string program = first + "/d";
  CopyPrimetestTo(program);
  struct stat seen {};
  ASSERT_EQ(::stat(program.c_str(), &seen), 0);
  std::string twin;
  for (int i = 0; twin.empty() && i < 64; ++i) {
    const std::string file = second + "/" + std::to_string(i);
    std::ofstream(file) << "twin";
    struct stat other {};
    ASSERT_EQ(::stat(file.c_str(), &other), 0);
    if (other.st_ino == seen.st_ino) twin = file;
  }
  if (twin.empty()) GTEST_SKIP() << "the two file systems number their files differently here";
  InteractiveSession session(WithProgramFile(Programs().primetest, program), Channel::Pipes);
  ASSERT_TRUE(session.WaitUntilBlocked());  // started, and waiting for its number
  ASSERT_EQ(::unlink(program.c_str()), 0);
  std::ofstream(program + " (deleted)").close();
  ASSERT_TRUE(Mount({"mount", "--bind", twin, program + " (deleted)"}, program + " (deleted)"));
  session.Type("abc\n");
  std::string out;
  EXPECT_EQ(session.Finish(out), 1);
  EXPECT_THAT(session.ErrorOutput(), IsReport("d", "Invalid numeric input\\."));
}

// A container's usual overlay: an upper layer in memory over a lower one on the disk, two file
// systems, neither of whose devices is the overlay's. The folders and the memory are made for
// each test; the overlay is mounted by the test, with its options.
class OverlayTest : public OwnMountsTest {
 protected:
  void SetUp() override {
    OwnMountsTest::SetUp();
    if (IsSkipped() || !Mounts()) return;
    for (const std::string& folder : {lower_, memory_, merged_}) {
      ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0) << folder;
    }
    ASSERT_TRUE(Mount({"mount", "-t", "tmpfs", "tmpfs", memory_}, memory_));
    ASSERT_EQ(::mkdir((memory_ + "/upper").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((memory_ + "/work").c_str(), 0755), 0);
  }

  // Mounts the overlay on merged_, with further options; false where this system makes none.
  bool MountOverlay(const std::string& options = "") {
    const std::string layers = "lowerdir=" + lower_ + ",upperdir=" + memory_ +
                               "/upper,workdir=" + memory_ + "/work" + options;
    return Mount({"mount", "-t", "overlay", "overlay", "-o", layers, merged_}, merged_);
  }

  const std::string lower_ = scratch_.Path() + "/lower";
  const std::string memory_ = scratch_.Path() + "/memory";
  const std::string merged_ = scratch_.Path() + "/merged";
};

// Files of both layers are named.
TEST_F(OverlayTest, OnAnOverlayOfTwoFileSystemsTheNamesAreRead) {
  if (!MountOverlay()) GTEST_SKIP() << "this system makes no overlay here";
  SCOPED_TRACE("in the lower layer");
  ExpectAmbiguousNamesNamed(lower_, merged_);
  ::umount2(merged_.c_str(), MNT_DETACH);  // copied into the merged view: in the upper layer
  ASSERT_TRUE(MountOverlay());
  for (const OddName& odd : kAmbiguousNames) ::unlink((lower_ + "/" + odd.name).c_str());
  SCOPED_TRACE("in the upper layer");
  ExpectAmbiguousNamesNamed(merged_, merged_);
}

// An overlay that gives 64-bit inode numbers (xino=on, as container overlays and large volumes
// do): a file of its lower layer, seen through it, has an inode number wider than 32 bits, which
// a 32-bit program's stat can give only with 64-bit file offsets. A name that ends as the
// system marks a deleted file is still the program's own.
TEST_F(OverlayTest, OnAnOverlayWith64BitInodeNumbersTheNameIsRead) {
  const std::string name = "xi (deleted)";
  CopyPrimetestTo(lower_ + "/" + name);
  if (!MountOverlay(",xino=on")) {
    GTEST_SKIP() << "this system makes no overlay with 64-bit inode numbers (xino=on) here";
  }
  struct stat seen {};
  ASSERT_EQ(::stat((merged_ + "/" + name).c_str(), &seen), 0);
  if (seen.st_ino <= 0xFFFFFFFFU) {
    GTEST_SKIP() << "the overlay gave its lower layer's file a 32-bit inode number here";
  }
  const RunResult run =
      RunProgram(WithProgramFile(Programs().primetest, merged_ + "/" + name), {.input = "abc\n"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, IsReport("xi \\(deleted\\)", "Invalid numeric input\\."));
}

// A folder on the program's path closed to the program's user while it waits: nothing on the
// path need be looked into to read the name.
TEST_F(ModuleNameTest, AFolderClosedToTheProgramsUserWhileItRunsLeavesTheNameRead) {
  const std::string switch_user = ToolPath("setpriv");
  if (::geteuid() != 0 || switch_user.empty()) {
    GTEST_SKIP() << "the program can be started as another user only by root, with setpriv";
  }
  for (const OddName& odd : kAmbiguousNames) {
    SCOPED_TRACE(::testing::PrintToString(odd.name));
    const ProgramCopy copy(odd.name);
    ASSERT_EQ(::chmod(copy.Folder().c_str(), 0755), 0);
    Command command = {switch_user, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    const Command program = WithProgramFile(Programs().primetest, copy.Path());
    command.insert(command.end(), program.begin(), program.end());
    InteractiveSession session(command, Channel::Pipes);
    ASSERT_TRUE(session.WaitUntilBlocked());  // started, and waiting for its number
    ASSERT_EQ(::chmod(copy.Folder().c_str(), 0), 0);
    session.Type("abc\n");
    std::string out;
    EXPECT_EQ(session.Finish(out), 1);
    EXPECT_THAT(session.ErrorOutput(), IsReport(odd.reported, "Invalid numeric input\\."));
    ::chmod(copy.Folder().c_str(), 0700);
  }
}

// The table of how the program starts and what its file meets while it runs: each start leads
// the lookup of its name down a road of its own, and each situation is one that a reading of the
// system's texts gets wrong.
enum class StartWay {
  Directly,
  ThroughTheLoader,
  ThroughASymbolicLink,  // of another name, in another folder
  FromAPathOf1100Bytes,
  FromAPathOf3000Bytes,
  FromAPathOf4400Bytes,  // deeper than a link gives: through its folder's descriptor
};

std::string NameOf(StartWay way) {
  switch (way) {
    case StartWay::Directly: return "Directly";
    case StartWay::ThroughTheLoader: return "ThroughTheLoader";
    case StartWay::ThroughASymbolicLink: return "ThroughASymbolicLink";
    case StartWay::FromAPathOf1100Bytes: return "FromAPathOf1100Bytes";
    case StartWay::FromAPathOf3000Bytes: return "FromAPathOf3000Bytes";
    case StartWay::FromAPathOf4400Bytes: return "FromAPathOf4400Bytes";
  }
  return "?";
}

enum class Place { Folder, Btrfs, Overlay };

// What the program's file meets: before the start, or while the program waits for its number.
enum class Event {
  None,
  Deleted,
  Renamed,            // to kRenamedTo, beside it
  RenamedAndDeleted,  // to "e" + line end, then deleted: the name it was started by is another
  Relinked,           // renamed to d\012e, deleted, and linked again there from a second link
  RenamedAmongAHundredEntries,  // to kLongEscapedName, beside its decoy and a hundred others
  RenamedToAnEscape,            // to p\012q
  Replaced,                     // deleted, and a new file made at its name
  LosesOneHardLink,             // of two
  DecoyFile,          // beside it, named as the map's text with each \012 a line end reads
  DecoyLink,          // the same, a symbolic link to the program
  HundredEntries,     // the decoy file among a hundred others of long names
  MarkedDecoy,        // deleted, and a file made at "NAME (deleted)"
  MarkedLink,         // deleted, and a symbolic link to a second hard link at "NAME (deleted)"
  MarkedFolder,       // deleted, and a folder made at "NAME (deleted)"
  MarkedFifo,         // deleted, and a FIFO made at "NAME (deleted)"
  FolderReplaced,     // deleted with its folder, and a file made at the folder's name
  FolderClosed,       // its folder set to mode 000, the program running as nobody
  FolderAboveClosed,  // the folder above its own set to mode 000, the same
  FolderUnlisted,     // its folder set to mode 0111, entered but not listed, the same
  ExecuteOnly,        // mode 0711 before the start, as nobody: it cannot be opened to be read
};

bool AsNobody(Event event) {
  return event == Event::FolderClosed || event == Event::FolderAboveClosed ||
         event == Event::FolderUnlisted || event == Event::ExecuteOnly;
}

// A line end, a \012 of its own and the mark: only one reading of the map's text finds it.
constexpr const char* kRenamedTo = "re\nnamed\\012 (deleted)";

struct Situation {
  const char* label;
  std::string name;
  std::string reported;  // as a regular expression
  Place place = Place::Folder;
  Event event = Event::None;
  bool few_descriptors = false;    // RLIMIT_NOFILE at one more than the fewest a normal run needs
  std::string folder = "program";  // the program's own folder, as its last part
  // Where set, a folder beside its own that holds a decoy of the name the program is renamed to.
  std::string sibling = {};
};

void PrintTo(const Situation& situation, std::ostream* out) { *out << situation.label; }
void PrintTo(StartWay way, std::ostream* out) { *out << NameOf(way); }

// A name of a line end and as many \012 of its own: only a reading of each escape by itself
// finds it in the map's text.
Situation WithEscapes(const char* label, int count) {
  Situation situation{.label = label, .name = "e\n", .reported = "e\n"};
  for (int i = 0; i < count; ++i) {
    situation.name += "\\012";
    situation.reported += "\\\\012";
  }
  return situation;
}

// A deleted program whose name is too long to take the mark: no file can have the marked name.
Situation DeletedOfLength(const char* label, std::size_t length) {
  return {.label = label,
          .name = std::string(length, 'q'),
          .reported = std::string(length, 'q'),
          .event = Event::Deleted};
}

const std::string kLongEscapedName = std::string(196, 'n') + "\\012";

const Situation kSituations[] = {
    {.label = "OnBtrfs",
     .name = "b\\012t (deleted)",
     .reported = "b\\\\012t \\(deleted\\)",
     .place = Place::Btrfs},
    {.label = "OnAnOverlay",
     .name = "o\\012v (deleted)",
     .reported = "o\\\\012v \\(deleted\\)",
     .place = Place::Overlay},
    {.label = "FolderClosedToItsUser",
     .name = "k (deleted)",
     .reported = "k \\(deleted\\)",
     .event = Event::FolderClosed},
    {.label = "FolderAboveClosedToItsUser",
     .name = "k (deleted)",
     .reported = "k \\(deleted\\)",
     .event = Event::FolderAboveClosed},
    {.label = "FolderEnteredButNotListed",
     .name = "u\\012v (deleted)",
     .reported = "u\\\\012v \\(deleted\\)",
     .event = Event::FolderUnlisted},
    {.label = "ExecuteOnly",
     .name = "x (deleted)",
     .reported = "x \\(deleted\\)",
     .event = Event::ExecuteOnly},
    {.label = "FewDescriptors",
     .name = "f\\012d (deleted)",
     .reported = "f\\\\012d \\(deleted\\)",
     .few_descriptors = true},
    {.label = "Deleted", .name = "d\\012e", .reported = "d\\\\012e", .event = Event::Deleted},
    DeletedOfLength("Deleted246ByteName", 246),
    DeletedOfLength("Deleted255ByteName", 255),
    {.label = "Renamed",
     .name = "r",
     .reported = "re\nnamed\\\\012 \\(deleted\\)",
     .event = Event::Renamed},
    {.label = "RenamedAndDeleted",
     .name = "r",
     .reported = "e\n",
     .event = Event::RenamedAndDeleted},
    {.label = "RelinkedAfterDeletion",
     .name = "r",
     .reported = "d\\\\012e",
     .event = Event::Relinked},
    {.label = "RenamedAmongAHundredEntries",
     .name = "r",
     .reported = std::string(196, 'n') + "\\\\012",
     .event = Event::RenamedAmongAHundredEntries},
    {.label = "MarkEndsA255ByteName",
     .name = std::string(245, 'q') + " (deleted)",
     .reported = std::string(245, 'q') + " \\(deleted\\)"},
    {.label = "Replaced", .name = "d\\012e", .reported = "d\\\\012e", .event = Event::Replaced},
    {.label = "LosesOneOfTwoHardLinks",
     .name = "d\\012e",
     .reported = "d\\\\012e",
     .event = Event::LosesOneHardLink},
    {.label = "DecoyFile", .name = "a\\012b", .reported = "a\\\\012b", .event = Event::DecoyFile},
    {.label = "DecoyLink", .name = "a\\012b", .reported = "a\\\\012b", .event = Event::DecoyLink},
    {.label = "DecoyOfA200ByteName",
     .name = kLongEscapedName,
     .reported = std::string(196, 'n') + "\\\\012",
     .event = Event::DecoyFile},
    {.label = "DecoyAmongAHundredEntries",
     .name = "a\\012b",
     .reported = "a\\\\012b",
     .event = Event::HundredEntries},
    {.label = "MarkedDecoyAfterDeletion",
     .name = "d",
     .reported = "d",
     .event = Event::MarkedDecoy},
    {.label = "MarkedLinkAfterDeletion", .name = "d", .reported = "d", .event = Event::MarkedLink},
    {.label = "MarkedFolderAfterDeletion",
     .name = "d",
     .reported = "d",
     .event = Event::MarkedFolder},
    {.label = "MarkedFifoAfterDeletion", .name = "d", .reported = "d", .event = Event::MarkedFifo},
    {.label = "FolderReplacedByAFile",
     .name = "g\\012h",
     .reported = "g\\\\012h",
     .event = Event::FolderReplaced},
    {.label = "RenamedInTheEscapeOfTwoSiblingFolders",
     .name = "r",
     .reported = "p\\\\012q",
     .event = Event::RenamedToAnEscape,
     .folder = "s\\012",
     .sibling = "s\n"},
    {.label = "RenamedInTheLineEndOfTwoSiblingFolders",
     .name = "r",
     .reported = "p\\\\012q",
     .event = Event::RenamedToAnEscape,
     .folder = "s\n",
     .sibling = "s\\012"},
    WithEscapes("FourEscapes", 4),
    WithEscapes("SixEscapes", 6),
    WithEscapes("SevenEscapes", 7),
    WithEscapes("ThirtyThreeEscapes", 33),
};

std::string WithLineEnds(const std::string& name) {
  std::string read;
  for (std::size_t at = 0; at < name.size();) {
    const bool escaped = name.compare(at, 4, "\\012") == 0;
    read += escaped ? '\n' : name[at];
    at += escaped ? 4 : 1;
  }
  return read;
}

// A folder at any depth below another, open at a descriptor that a started program inherits:
// made a folder at a time, where a path longer than the system takes could not name it.
class DeepFolder {
 public:
  DeepFolder(const std::string& base, const std::vector<std::string>& below, bool make) {
    fd_ = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
    for (const std::string& part : below) {
      if (make && ::mkdirat(fd_, part.c_str(), 0755) != 0) ADD_FAILURE() << "mkdirat " << part;
      const int deeper = ::openat(fd_, part.c_str(), O_RDONLY | O_DIRECTORY);
      if (parent_ >= 0) ::close(parent_);
      parent_ = fd_;
      fd_ = deeper;
    }
  }
  ~DeepFolder() {
    ::close(fd_);
    ::close(parent_);
  }
  DeepFolder(const DeepFolder&) = delete;
  DeepFolder& operator=(const DeepFolder&) = delete;

  int Descriptor() const { return fd_; }
  int Parent() const { return parent_; }

 private:
  int fd_ = -1;
  int parent_ = -1;
};

// What the program wrote to standard error. A sanitizer's runtime, started deep in a path longer
// than the system takes, first says that it cannot read the program's path for its own stack
// traces: that line is the runtime's, and any error of its own would still show.
std::string ProgramsErrorOutput(std::string err) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CONSOLE_TEST_SANITIZED
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(CONSOLE_TEST_SANITIZED)
  const std::size_t line_end = err.find('\n');
  if (err.starts_with("==") && err.find("WARNING: reading executable name failed") < line_end) {
    err.erase(0, line_end + 1);
  }
#endif
  return err;
}

class NameTableTest : public OverlayTest,
                      public ::testing::WithParamInterface<std::tuple<StartWay, Situation>> {
 protected:
  bool Mounts() const override { return Case().place != Place::Folder; }

  void SetUp() override {
    OverlayTest::SetUp();
    if (IsSkipped()) return;
    if (AsNobody(Case().event) && (::geteuid() != 0 || ToolPath("setpriv").empty())) {
      GTEST_SKIP() << "the program can be started as another user only by root, with setpriv";
    }
    if (Case().event == Event::ExecuteOnly &&
        (Way() == StartWay::ThroughTheLoader || !Programs().runner.empty())) {
      GTEST_SKIP() << "a dynamic loader or an emulator reads the program it starts, which "
                      "nobody may not";
    }
    if (Case().few_descriptors &&
        !(Programs().limits_bind_program_alone && CanFixAddressLayout())) {
      GTEST_SKIP() << "a limit on descriptors would bind the emulator, or is not repeatable here";
    }
  }

  StartWay Way() const { return std::get<StartWay>(GetParam()); }
  const Situation& Case() const { return std::get<Situation>(GetParam()); }

  // The folders below the place that hold the program: as deep as the start way's path is long.
  std::vector<std::string> FoldersBelow(const std::string& place) const {
    std::size_t length = 0;
    if (Way() == StartWay::FromAPathOf1100Bytes) length = 1100;
    if (Way() == StartWay::FromAPathOf3000Bytes) length = 3000;
    if (Way() == StartWay::FromAPathOf4400Bytes) length = 4400;
    std::vector<std::string> below = {"table"};
    const std::string step(99, 'd');
    for (std::size_t size = place.size() + 6 + Case().folder.size() + 2 + Case().name.size();
         size + step.size() + 1 <= length; size += step.size() + 1) {
      below.push_back(step);
    }
    below.push_back(Case().folder);
    return below;
  }

  Command StartCommand(const DeepFolder& folder, const std::string& path) const {
    const std::string program = Way() == StartWay::FromAPathOf4400Bytes
                                    ? PathThroughDescriptor(folder.Descriptor(), Case().name)
                                    : path + "/" + Case().name;
    switch (Way()) {
      case StartWay::ThroughTheLoader: {
        Command command = Programs().runner;
        command.push_back(Programs().system_root + InterpreterOf(Programs().primetest_file));
        command.push_back(program);
        return command;
      }
      case StartWay::ThroughASymbolicLink: {
        const std::string link = scratch_.Path() + "/another name";
        EXPECT_EQ(::symlink(program.c_str(), link.c_str()), 0);
        return WithProgramFile(Programs().primetest, link);
      }
      default: return WithProgramFile(Programs().primetest, program);
    }
  }
};

// The fewest descriptors with which the command's normal run works, or 64 where none fewer do.
unsigned long FewestDescriptors(const Command& command) {
  ResourceLimit limit{.resource = RLIMIT_NOFILE, .value = 3};
  while (RunProgram(command, {.input = "7\n\n", .limit = limit}).exit_code != 0 &&
         limit.value < 64) {
    ++limit.value;
  }
  return limit.value;
}

// What the situation puts beside the program before it starts.
void Prepare(const Situation& situation, const DeepFolder& folder) {
  const int at = folder.Descriptor();
  const std::string& name = situation.name;
  switch (situation.event) {
    case Event::RenamedAmongAHundredEntries:
    case Event::HundredEntries:
      for (int i = 0; i < 100; ++i) WriteFileAt(at, std::to_string(i) + std::string(99, 'h'), "");
      WriteFileAt(at,
                  WithLineEnds(situation.event == Event::HundredEntries ? name : kLongEscapedName),
                  "decoy");
      break;
    case Event::DecoyFile: WriteFileAt(at, WithLineEnds(name), "decoy"); break;
    case Event::DecoyLink:
      ASSERT_EQ(::symlinkat(name.c_str(), at, WithLineEnds(name).c_str()), 0);
      break;
    case Event::LosesOneHardLink:
    case Event::Relinked:
    case Event::MarkedLink: ASSERT_EQ(::linkat(at, name.c_str(), at, "second", 0), 0); break;
    case Event::ExecuteOnly: ASSERT_EQ(::fchmodat(at, name.c_str(), 0711, 0), 0); break;
    default: break;
  }
  if (!situation.sibling.empty()) {
    ASSERT_EQ(::mkdirat(folder.Parent(), situation.sibling.c_str(), 0755), 0);
    const int sibling = ::openat(folder.Parent(), situation.sibling.c_str(), O_RDONLY);
    WriteFileAt(sibling, "p\nq", "decoy");  // the line end's reading of the name it gets
    ::close(sibling);
  }
}

// What the situation does to the program's file, in its folder, while the program waits.
void Meet(const Situation& situation, const DeepFolder& folder) {
  const int at = folder.Descriptor();
  const std::string& name = situation.name;
  const std::string marked = name + " (deleted)";
  switch (situation.event) {
    case Event::Deleted:
    case Event::LosesOneHardLink: ASSERT_EQ(::unlinkat(at, name.c_str(), 0), 0); break;
    case Event::Renamed: ASSERT_EQ(::renameat(at, name.c_str(), at, kRenamedTo), 0); break;
    case Event::RenamedAndDeleted:
      ASSERT_EQ(::renameat(at, name.c_str(), at, "e\n"), 0);
      ASSERT_EQ(::unlinkat(at, "e\n", 0), 0);
      break;
    case Event::Relinked:
      ASSERT_EQ(::renameat(at, name.c_str(), at, "d\\012e"), 0);
      ASSERT_EQ(::unlinkat(at, "d\\012e", 0), 0);
      ASSERT_EQ(::linkat(at, "second", at, "d\\012e", 0), 0);
      break;
    case Event::RenamedAmongAHundredEntries:
      ASSERT_EQ(::renameat(at, name.c_str(), at, kLongEscapedName.c_str()), 0);
      break;
    case Event::RenamedToAnEscape: ASSERT_EQ(::renameat(at, name.c_str(), at, "p\\012q"), 0); break;
    case Event::Replaced:
      ASSERT_EQ(::unlinkat(at, name.c_str(), 0), 0);
      WriteFileAt(at, name, "#!/bin/sh\n");
      break;
    case Event::MarkedDecoy:
      ASSERT_EQ(::unlinkat(at, name.c_str(), 0), 0);
      WriteFileAt(at, marked, "decoy");
      break;
    case Event::MarkedLink:
      ASSERT_EQ(::unlinkat(at, name.c_str(), 0), 0);
      ASSERT_EQ(::symlinkat("second", at, marked.c_str()), 0);
      break;
    case Event::MarkedFolder:
      ASSERT_EQ(::unlinkat(at, name.c_str(), 0), 0);
      ASSERT_EQ(::mkdirat(at, marked.c_str(), 0755), 0);
      break;
    case Event::MarkedFifo:
      ASSERT_EQ(::unlinkat(at, name.c_str(), 0), 0);
      ASSERT_EQ(::mkfifoat(at, marked.c_str(), 0666), 0);
      break;
    case Event::FolderReplaced:
      ASSERT_EQ(::unlinkat(at, name.c_str(), 0), 0);
      ASSERT_EQ(::unlinkat(folder.Parent(), situation.folder.c_str(), AT_REMOVEDIR), 0);
      WriteFileAt(folder.Parent(), situation.folder, "a file");
      break;
    case Event::FolderClosed: ASSERT_EQ(::fchmod(at, 0), 0); break;
    case Event::FolderAboveClosed: ASSERT_EQ(::fchmod(folder.Parent(), 0), 0); break;
    case Event::FolderUnlisted: ASSERT_EQ(::fchmod(at, 0111), 0); break;
    default: break;
  }
}

TEST_P(NameTableTest, TheReportNamesTheProgramsFile) {
  std::string copied_to = scratch_.Path(), run_from = scratch_.Path();
  if (Case().place == Place::Btrfs) {
    std::string why_not;
    copied_to = run_from = MountBtrfs(why_not);
    if (copied_to.empty()) GTEST_SKIP() << why_not;
  } else if (Case().place == Place::Overlay) {
    copied_to = lower_;
    run_from = merged_;
  }
  const std::vector<std::string> below = FoldersBelow(run_from);
  {
    const DeepFolder made(copied_to, below, true);
    CopyPrimetestAt(made.Descriptor(), Case().name);
  }
  if (Case().place == Place::Overlay && !MountOverlay()) {
    GTEST_SKIP() << "this system makes no overlay here";
  }
  const DeepFolder folder(run_from, below, false);
  ASSERT_GE(folder.Descriptor(), 0);
  Prepare(Case(), folder);
  std::string path = run_from;
  for (const std::string& part : below) path += "/" + part;
  Command command = StartCommand(folder, path);
  if (Case().few_descriptors) {
    const unsigned long fewest = FewestDescriptors(command);
    ASSERT_LT(fewest, 64U) << "no normal run works with fewer than 64 descriptors";
    const ResourceLimit limit{.resource = RLIMIT_NOFILE, .value = fewest + 1};
    const RunResult run = RunProgram(command, {.input = "abc\n", .limit = limit});
    EXPECT_EQ(run.exit_code, 1) << "with at most " << limit.value << " descriptors";
    EXPECT_THAT(ProgramsErrorOutput(run.err),
                IsReport(Case().reported, "Invalid numeric input\\."));
    return;
  }
  if (AsNobody(Case().event)) {
    ASSERT_EQ(::chmod(scratch_.Path().c_str(), 0755), 0);
    command.insert(command.begin(),
                   {ToolPath("setpriv"), "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  }
  InteractiveSession session(command, Channel::Pipes);
  ASSERT_TRUE(session.WaitUntilBlocked());  // started, and waiting for its number
  Meet(Case(), folder);
  session.Type("abc\n");
  std::string out;
  EXPECT_EQ(session.Finish(out), 1);
  EXPECT_THAT(ProgramsErrorOutput(session.ErrorOutput()),
              IsReport(Case().reported, "Invalid numeric input\\."));
  ::fchmod(folder.Descriptor(), 0755);
  ::fchmod(folder.Parent(), 0755);
}

INSTANTIATE_TEST_SUITE_P(StartsAndSituations, NameTableTest,
                         ::testing::Combine(::testing::Values(StartWay::Directly,
                                                              StartWay::ThroughTheLoader,
                                                              StartWay::ThroughASymbolicLink,
                                                              StartWay::FromAPathOf1100Bytes,
                                                              StartWay::FromAPathOf3000Bytes,
                                                              StartWay::FromAPathOf4400Bytes),
                                            ::testing::ValuesIn(kSituations)),
                         [](const auto& info) {
                           return NameOf(std::get<StartWay>(info.param)) + "_" +
                                  std::get<Situation>(info.param).label;
                         });

}  // namespace
}  // namespace console::test
