// Saving and loading a large state, against the floor of writing the same
// bytes with one write, fsync and rename, and that floor with the folder's
// fsync that makes the rename itself durable (a save keeps both flushes).

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <string>

#include "tests/kit/kit.h"
#include "zenta-core/state/state.h"

namespace {

using namespace zenta;

// 50 projects, 2,000 tasks, 200 links, with the fields real cards carry.
AppState large_state() {
  AppState s;
  for (int p = 0; p < 50; ++p) {
    Project pr;
    // The 12-digit number keeps the last group of the id at full width: p = 7 gives 100000000007.
    pr.id = "0b1c2d3e-4f50-4a61-8b72-" + std::to_string(100000000000 + p);
    pr.name = "Projeto " + std::to_string(p);
    // One project in five, 10 of the 50, takes the WSL form of a location.
    pr.location = p % 5 == 0 ? Location::wsl("Ubuntu-24.04", "/home/dev/src/projeto-" + std::to_string(p))
                             : Location::local("/home/dev/src/projeto-" + std::to_string(p));
    pr.base_branch = "main";
    // Multiples of 10 are also multiples of 5, so the five projects with two repos are all WSL
    // ones.
    if (p % 10 == 0) pr.repos = {{"api", "main"}, {"web", "develop"}};
    s.projects.push_back(pr);
  }
  for (int i = 0; i < 2000; ++i) {
    Task t;
    t.id = "7a8b9c0d-1e2f-4a3b-9c4d-" + std::to_string(500000000000 + i);
    // Needs the projects in place first. The remainder deals 40 tasks to each project: task 57
    // goes to project 7.
    t.project_id = s.projects[i % 50].id;
    t.title = "Corrigir a validação do formulário " + std::to_string(i);
    t.prompt = "Quando o usuário envia o formulário com o campo \"email\" vazio, a página mostra um erro "
               "genérico.\nMostre a mensagem certa ao lado do campo e escreva um teste.";
    t.branch = "zenta/corrigir-validacao-" + std::to_string(i);
    t.worktree = "/home/dev/zenta/projeto-" + std::to_string(i % 50) + "/corrigir-validacao-" + std::to_string(i) +
                 "/projeto-" + std::to_string(i % 50);
    t.agent = static_cast<Agent>(i % 7);
    // The highest port is 3000 + 1999 = 4999, well inside 16 bits.
    t.port = static_cast<uint16_t>(3000 + i);
    t.install_deps = i % 2 == 0;
    t.created_at = 1767000000 + i;
    t.started = i % 3 != 0;
    t.own_session = true;
    // Shares its i % 3 test with started and column, so the three agree: task 3 is an unstarted
    // draft in backlog, task 4 a started one in progress.
    if (i % 3 == 0) t.draft = Draft{std::nullopt, false, true};
    t.column = i % 3 == 0 ? "backlog" : "progress";
    // Lies i seconds after created_at, so no card enters its column before it exists: task 10 has
    // 1767000010 and 1767000020.
    t.column_since = 1767000000 + 2 * i;
    if (i % 4 == 0) t.pr = PrInfo{static_cast<uint32_t>(i), PrState::open, "https://github.com/org/repo/pull/1", 0};
    // The id is the one built above for task 0. Multiples of 9 are multiples of 3 too, so only
    // drafts carry this field.
    if (i % 9 == 0) t.after = After{"7a8b9c0d-1e2f-4a3b-9c4d-500000000000", "3f2a1b0c9d8e7f6a5b4c3d2e1f0a9b8c7d6e5f4a"};
    s.tasks.push_back(t);
  }
  // Links form a chain, task 0 to 1 up to task 199 to 200, which stays inside the 2,000 tasks.
  for (int l = 0; l < 200; ++l)
    s.links.push_back({"9e8d7c6b-5a4f-4e3d-8c2b-" + std::to_string(700000000000 + l), s.tasks[l].id,
                       s.tasks[l + 1].id});
  return s;
}

void BM_SaveState(benchmark::State& st) {
  testkit::TempDir dir;
  AppState s = large_state();
  auto path = dir / "state.json";
  for (auto _ : st)
    if (!save_state(path, s)) st.SkipWithError("save failed");
  // The state is serialised once more after the timed loop, only to learn its size.
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * write_state_json(s).size()));
}
BENCHMARK(BM_SaveState)->Unit(benchmark::kMillisecond);

// The floor: the same bytes, already built, written with one write, one
// fsync and one rename.
void BM_WriteFsyncRename(benchmark::State& st) {
  testkit::TempDir dir;
  std::string bytes = write_state_json(large_state());
  auto path = dir / "state.json";
  // Sits in the same folder as the target, since rename replaces a file in one step only within a
  // file system.
  auto tmp = dir / "state.json.tmp";
  for (auto _ : st) {
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A short write counts as a failure and is not continued. The fsync comes before the rename so
    // that the final name never points at contents that have not been flushed.
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) st.SkipWithError("write");
    ::fsync(fd);
    ::close(fd);
    ::rename(tmp.c_str(), path.c_str());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * bytes.size()));
}
BENCHMARK(BM_WriteFsyncRename)->Unit(benchmark::kMillisecond);

// Times building the JSON text alone, the part that both floor benchmarks do before their loops.
void BM_WriteStateJson(benchmark::State& st) {
  AppState s = large_state();
  for (auto _ : st) benchmark::DoNotOptimize(write_state_json(s));
}
BENCHMARK(BM_WriteStateJson)->Unit(benchmark::kMillisecond);

void BM_LoadState(benchmark::State& st) {
  testkit::TempDir dir;
  auto path = dir / "state.json";
  AppState s = large_state();
  if (!save_state(path, s)) st.SkipWithError("save failed");
  for (auto _ : st) {
    AppState loaded = load_state(path);
    // load_state returns a plain AppState, so a failed load can only be noticed by its contents;
    // here the task count must match the 2,000 saved.
    if (loaded.tasks.size() != s.tasks.size()) st.SkipWithError("load gave a fresh state");
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_LoadState)->Unit(benchmark::kMillisecond);

// The floor with the folder flush that save_state adds for a durable rename.
void BM_WriteFsyncRenameDirFsync(benchmark::State& st) {
  testkit::TempDir dir;
  std::string bytes = write_state_json(large_state());
  auto path = dir / "state.json";
  auto tmp = dir / "state.json.tmp";
  for (auto _ : st) {
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) st.SkipWithError("write");
    ::fsync(fd);
    ::close(fd);
    ::rename(tmp.c_str(), path.c_str());
    // Flushing a folder takes a descriptor of the folder itself. It must follow the rename,
    // because the new directory entry is what this fsync makes durable.
    int d = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ::fsync(d);
    ::close(d);
  }
}
BENCHMARK(BM_WriteFsyncRenameDirFsync)->Unit(benchmark::kMillisecond);

}  // namespace
