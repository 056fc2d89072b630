/*
 * Builds the program files and folders that tests start primetest from, and reads an ELF image's
 * program headers to find the loader it asks for. Copies start from the bytes of the configured
 * primetest file, and go out either by path or relative to an open folder descriptor. The
 * descriptor route serves directories whose full path is too long for one system call: they are
 * made, entered and opened up one step at a time. Setup failures are mostly thrown as
 * runtime_error, and the folder classes remove their trees on destruction.
 */
#include "program_files.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "program_under_test.h"

namespace console::test {
namespace {

std::string PrimetestImage() {
  std::ifstream from(Programs().primetest_file, std::ios::binary);
  return {std::istreambuf_iterator<char>(from), {}};
}

// A field of an ELF image in this machine's byte order, from the image's own.
template <typename Field>
Field InThisMachinesOrder(Field field, bool other_order) {
  if (!other_order) return field;
  unsigned char bytes[sizeof field];
  std::memcpy(bytes, &field, sizeof field);
  std::reverse(std::begin(bytes), std::end(bytes));
  std::memcpy(&field, bytes, sizeof field);
  return field;
}

// The interpreter that an ELF image of the class (Elf32_* or Elf64_*) names, in either byte
// order (s390x's programs are big-endian); empty if none.
template <typename Header, typename Segment>
std::string InterpreterIn(const std::string& image) {
  Header header{};
  if (image.size() < sizeof header) return {};
  std::memcpy(&header, image.data(), sizeof header);
  // The identification bytes are single bytes, so they can be read before the byte order is known.
  // A big-endian image on a little-endian machine makes other_order true, and a two-byte count
  // stored as 00 09 is then reversed to read as 9, not 2304.
  const bool big_endian = header.e_ident[EI_DATA] == ELFDATA2MSB;
  const bool other_order = big_endian != (std::endian::native == std::endian::big);
  const auto ordered = [&](auto field) { return InThisMachinesOrder(field, other_order); };
  for (std::size_t i = 0; i < ordered(header.e_phnum); ++i) {
    const std::size_t at = ordered(header.e_phoff) + i * ordered(header.e_phentsize);
    Segment segment{};
    if (at + sizeof segment > image.size()) return {};
    std::memcpy(&segment, image.data() + at, sizeof segment);
    if (ordered(segment.p_type) == PT_INTERP) {
      // The segment's size counts the string's closing NUL, which the result must not carry.
      return image.substr(ordered(segment.p_offset), ordered(segment.p_filesz) - 1);
    }
  }
  return {};
}

// The name of each directory of a deep one.
std::string DeepStep() { return std::string(100, 'd'); }

}  // namespace

std::string ProgramExtension() {
  // What follows the nine letters of "primetest" is the ending: "primetest.exe" gives ".exe", and
  // "primetest" alone gives an empty string.
  return Programs().primetest_module.substr(std::string_view("primetest").size());
}

std::string InterpreterOf(const std::string& program) {
  std::ifstream file(program, std::ios::binary);
  const std::string image{std::istreambuf_iterator<char>(file), {}};
  if (image.size() > EI_CLASS && image[EI_CLASS] == ELFCLASS32) {
    return InterpreterIn<Elf32_Ehdr, Elf32_Phdr>(image);
  }
  return InterpreterIn<Elf64_Ehdr, Elf64_Phdr>(image);
}

std::string ToolPath(const std::string& name) {
  for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
    if (::access((folder + name).c_str(), X_OK) == 0) return folder + name;
  }
  return {};
}

void RemoveTree(const std::string& directory) { std::filesystem::remove_all(directory); }

std::string TemporaryNameTemplate(const std::string& purpose) {
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder != nullptr && folder[0] != '\0' ? folder : "/tmp") + "/console-" +
         purpose + "-XXXXXX";
}

TemporaryFolder::TemporaryFolder(const std::string& purpose)
    : path_(TemporaryNameTemplate(purpose)) {
  // mkdtemp writes the chosen name over the X's in path_ itself, so path_ names the real directory
  // from here on.
  if (::mkdtemp(path_.data()) == nullptr) throw std::runtime_error("mkdtemp " + path_);
}

TemporaryFolder::~TemporaryFolder() { RemoveTree(path_); }

void CopyPrimetestTo(const std::string& path) {
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before its mode changes and before anyone starts it; Linux refuses to execute a file
  // still open for writing.
  std::ofstream(path, std::ios::binary) << PrimetestImage();
  if (::chmod(path.c_str(), 0755) != 0)
    throw std::runtime_error("cannot copy primetest to " + path);
}

ProgramCopy::ProgramCopy(const std::string& name) : folder_("copy"), path_(Folder() + "/" + name) {
  CopyPrimetestTo(path_);
}

DeepDirectory::DeepDirectory(const std::string& name) : base_(TemporaryNameTemplate("deep")) {
  if (::mkdtemp(base_.data()) == nullptr) throw std::runtime_error("mkdtemp " + base_);
  fd_ = ::open(base_.c_str(), O_RDONLY | O_DIRECTORY);
  const std::string step = DeepStep();
  // With a 24-byte base, a 9-byte name and a limit of 300, length runs 33, 134, 235 and stops at
  // 336: three steps of 101 bytes, slash included.
  for (std::size_t length = base_.size() + name.size(); length <= Programs().long_path;
       length += step.size() + 1) {
    if (::mkdirat(fd_, step.c_str(), 0700) != 0) throw std::runtime_error("mkdirat");
    const int deeper = ::openat(fd_, step.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd_);
    fd_ = deeper;
  }
}

void DeepDirectory::OpenToEveryUser() const {
  int fd = ::open(base_.c_str(), O_RDONLY | O_DIRECTORY);
  // Ends below the deepest directory, where openat finds no further step and returns -1.
  while (fd >= 0 && ::fchmod(fd, 0755) == 0) {
    const int deeper = ::openat(fd, DeepStep().c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = deeper;
  }
  if (fd >= 0) ::close(fd);
}

DeepDirectory::~DeepDirectory() {
  ::close(fd_);
  RemoveTree(base_);
}

std::string PathThroughDescriptor(int folder, const std::string& name) {
  return "/proc/self/fd/" + std::to_string(folder) + "/" + name;
}

std::string DeepDirectory::PathThroughDescriptor(const std::string& name) const {
  // Qualified, because the bare name would find this one-argument member instead of the free
  // function.
  return console::test::PathThroughDescriptor(fd_, name);
}

void WriteFileAt(int folder, const std::string& name, std::string_view text, mode_t mode) {
  // O_EXCL makes an existing name an error, so a file already there is never overwritten.
  const int file = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  // The mode as given, whatever the test's umask takes away.
  if (file < 0 || ::fchmod(file, mode) != 0 ||
      ::write(file, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("cannot write " + name);
  }
  ::close(file);
}

void CopyPrimetestAt(int folder, const std::string& name) {
  WriteFileAt(folder, name, PrimetestImage(), 0755);
}

void DeepDirectory::CopyPrimetest(const std::string& name) const { CopyPrimetestAt(fd_, name); }

}  // namespace console::test
