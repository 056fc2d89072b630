// Program files as the end-to-end tests place them: copies of primetest under other names, in
// folders of their own or deep in long paths, and the dynamic loader that starts them.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace console::test {

// The ending of the program files' names: ".exe" for the Windows programs, none on Linux.
std::string ProgramExtension();

// The dynamic loader named in an ELF program's own headers; empty when it names none.
std::string InterpreterOf(const std::string& program);

// The path of a system tool, in the folders where a distribution keeps them; empty without it.
std::string ToolPath(const std::string& name);

// Removes a directory with everything in it, however deep.
void RemoveTree(const std::string& directory);

// A template for mkstemp or mkdtemp: a name for the purpose in TMPDIR, or else in /tmp.
std::string TemporaryNameTemplate(const std::string& purpose);

// A new directory of the test's own, removed with everything in it at the end.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& purpose);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Copies primetest to the path, as a program its owner's group and others may start too.
void CopyPrimetestTo(const std::string& path);
// Writes a new file of the text, with the mode, at the name in the folder open at the
// descriptor: at any depth, where a path could not name it.
void WriteFileAt(int folder, const std::string& name, std::string_view text, mode_t mode = 0644);
// A copy of primetest so, as a program every user may start.
void CopyPrimetestAt(int folder, const std::string& name);
// A path to the name in the folder open at the descriptor that a child process can start, at
// any depth: through the descriptor, which it inherits.
std::string PathThroughDescriptor(int folder, const std::string& name);

// A copy of primetest in a directory of its own, removed with everything in it at the end.
class ProgramCopy {
 public:
  explicit ProgramCopy(const std::string& name);

  const std::string& Folder() const { return folder_.Path(); }
  const std::string& Path() const { return path_; }

 private:
  TemporaryFolder folder_;
  std::string path_;
};

// A directory deeper than a path the platform gives in a buffer of fixed size: a program file
// of the given name in it, with its path, is longer than that. Removed at the end. Its path is
// too long to be started by or to change to: a program in it is reached through the directory's
// descriptor, which children inherit.
class DeepDirectory {
 public:
  explicit DeepDirectory(const std::string& name);
  ~DeepDirectory();
  DeepDirectory(const DeepDirectory&) = delete;
  DeepDirectory& operator=(const DeepDirectory&) = delete;

  int Descriptor() const { return fd_; }
  // A path to a file here that a child process can start: through the descriptor.
  std::string PathThroughDescriptor(const std::string& name) const;
  // A copy of primetest here under the name.
  void CopyPrimetest(const std::string& name) const;
  // Lets every user through each directory down to this one.
  void OpenToEveryUser() const;

 private:
  std::string base_;
  int fd_ = -1;
};

}  // namespace console::test
