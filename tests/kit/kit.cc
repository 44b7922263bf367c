#include "tests/kit/kit.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

extern char** environ;

namespace zenta::testkit {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zenta-test-XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable first.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Changing permissions follows links, so a linked folder is left out; otherwise its target
    // outside the tree would change. The iterator enters a folder only on the next increment,
    // after its permissions were added.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

void write_file(const fs::path& path, std::string_view content, mode_t mode) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  {
    // The block closes the stream before chmod(), which then sets the mode without the umask's
    // reduction.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  ::chmod(path.c_str(), mode);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// An unset variable leaves old_ empty, which the destructor tells apart from one set to "". Nested
// objects for one name must end in reverse order.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* v = std::getenv(name_.c_str())) old_ = v;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

fs::path fakes_dir() { return ZENTA_FAKES_DIR; }
fs::path binary_dir() { return ZENTA_BINARY_DIR; }
fs::path source_dir() { return ZENTA_SOURCE_DIR; }

// A "call " line opens an entry and the tagged lines after it fill that entry: "call gh", "arg
// pr", "arg list" give one call with two arguments. A missing file gives an empty list.
std::vector<StandinCall> standin_calls(const fs::path& dir) {
  std::vector<StandinCall> calls;
  std::ifstream in(dir / "calls");
  std::string line;
  while (std::getline(in, line)) {
    std::string_view l = line;
    auto value = [&](std::string_view tag) { return std::string(l.substr(tag.size())); };
    if (l.starts_with("call ")) calls.push_back({value("call "), "", {}, {}});
    if (calls.empty()) continue;
    if (l.starts_with("cwd ")) calls.back().cwd = value("cwd ");
    if (l.starts_with("arg ")) calls.back().args.push_back(value("arg "));
    if (l.starts_with("env ")) calls.back().env.push_back(value("env "));
  }
  return calls;
}

void standin_answer(const fs::path& dir, std::string_view key, std::string_view out, int code, std::string_view err,
                    int nth) {
  std::string base(key);
  if (nth > 0) base += fmt::format(".{}", nth);
  // Files of an earlier answer under the same name go first, or an old error, exit code or hang
  // would linger. Key "pr-list" with nth 2 uses names such as "pr-list.2.out".
  for (const char* ext : {".out", ".err", ".code", ".hang"}) {
    std::error_code ec;
    fs::remove(dir / (base + ext), ec);
  }
  write_file(dir / (base + ".out"), out);
  if (!err.empty()) write_file(dir / (base + ".err"), err);
  if (code != 0) write_file(dir / (base + ".code"), std::to_string(code));
}

std::map<std::string, std::string> tree_files(const fs::path& dir) {
  std::map<std::string, std::string> out;
  // Links are not entered, but the type test follows them: a link to a file gives the target's
  // bytes, and a link to a folder gives "/".
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
    out[fs::relative(it->path(), dir).string()] = it->is_regular_file() ? read_file(it->path()) : "/";
  return out;
}

void replace_with_link(const fs::path& at, const fs::path& to) {
  fs::remove_all(at);
  fs::create_symlink(to, at);
}

void standin_hang(const fs::path& dir, std::string_view key) { write_file(dir / (std::string(key) + ".hang"), ""); }

std::string spawn_by_hand(const fs::path& cwd, std::string prog, std::vector<std::string> args) {
  int out[2];
  if (pipe(out) != 0) std::abort();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  std::vector<char*> argv;
  argv.push_back(prog.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&fa);
  // Without this close the read below would never see the end of output. Reading comes before
  // waitpid() because a child blocked on a full pipe would never exit.
  close(out[1]);
  std::string text;
  char buf[65536];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int st;
  waitpid(pid, &st, 0);
  return text;
}

int run_sh(const std::string& script) {
  // system() returns a wait status: a script ending in "exit 3" gives 3, and a shell killed by a
  // signal gives -1.
  int st = std::system(script.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace zenta::testkit
