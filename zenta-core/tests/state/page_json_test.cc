/*
 * Pins the compact JSON that the page receives, byte for byte. The caller opens an object on a
 * Writer, and the field helpers each add a key with its value to it, while the record writers add
 * a bare value after a key or inside an array. Because the helpers share one Writer and one output
 * string, the order of the calls is the order of the keys. Optional data is the delicate part:
 * some absent values are written as null and others leave their key out.
 */
#include "zenta-core/state/page_json.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "zenta-core/tests/state/fixture.h"

namespace zenta {
namespace {

TEST(PageJson, StateReplyBytes) {
  AppState s = testfix::full_state();
  // Keeps p1, p2, t1 and t2, which between them show optional parts both present and absent, and
  // keeps the expected text to a readable length.
  s.projects.resize(2);
  s.tasks.resize(2);
  // The last number, the token count, is above 4294967295, so it would be cut if it passed through
  // 32 bits.
  std::vector<LinkView> links = {{"l1", "t1", "t2", 3, 12345678901ull}};
  // A list of pairs keeps its own order, while the std::map below is ordered by key. The same
  // helper takes both.
  std::vector<std::pair<std::string, std::string>> statuses = {{"t1", "working"}};
  std::map<std::string, std::string> handles;

  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("projects");
  w.begin_array();
  // write_project writes no key, so the key and the array around these calls have to come from
  // here. write_tasks_field, by contrast, brings its own.
  for (const Project& p : s.projects) write_project(w, p);
  w.end_array();
  write_tasks_field(w, s.tasks);
  write_string_map_field(w, "statuses", statuses);
  write_string_list_field(w, "distros", {"Ubuntu", "Debian"});
  w.key("settings");
  write_settings(w, s.settings);
  write_links_field(w, links);
  write_string_map_field(w, "handles", handles);
  write_bool_field(w, "links_paused", s.links_paused);
  write_bool_field(w, "packaged", false);
  write_text_field(w, "platform", "linux");
  w.end_object();

  // Absence takes two forms. `draft`, `pr` and `rule` appear as null, while `after` and `repos`
  // are left out: t2 has no "after" and p1 has no "repos". A reader of this JSON has to handle
  // both.
  EXPECT_EQ(out,
            R"({"projects":[)"
            R"({"id":"p1","name":"App","location":{"kind":"local","path":"/home/u/app"},"base_branch":"main","git":true,)"
            R"("board":{"columns":[{"id":"backlog","name":"","color":"#9aa3b2","rule":"note"},)"
            R"({"id":"progress","name":"","color":"#9ec0f5","rule":"working"},)"
            R"({"id":"waiting","name":"","color":"#f2b661","rule":"waiting"},)"
            R"({"id":"review","name":"","color":"#7dd3a8","rule":"done"},)"
            R"({"id":"done","name":"","color":"#6b7380","rule":null}]}},)"
            R"({"id":"p2","name":"Serviço \"novo\"","location":{"kind":"wsl","distro":"Ubuntu","path":"/home/u/svc"},)"
            R"("base_branch":"develop","git":false,"board":{"columns":[{"id":"todo","name":"","color":"#123","rule":"note"},)"
            R"({"id":"x","name":"Feito","color":"#abcdef","rule":null}]},)"
            R"("repos":[{"dir":"api","base_branch":"main"},{"dir":"web","base_branch":"trunk"}]}],)"
            R"("tasks":[)"
            R"({"id":"t1","project_id":"p1","title":"Corrigir login","prompt":"linha 1\nlinha \"2\"\t\\fim",)"
            R"("branch":"zenta/corrigir-login","worktree":"/home/u/zenta/app/corrigir-login/app","agent":"codex",)"
            R"("port":3100,"install_deps":true,"created_at":1767000000,"started":true,"own_session":true,"draft":null,)"
            R"("column":"progress","column_since":1767000100,"pinned":true,)"
            R"("pr":{"number":42,"state":"merged","url":"https://github.com/o/r/pull/42","checked_at":1767000200},)"
            R"("in_project":false,"after":{"task":"t2","base":"abc123"}},)"
            R"({"id":"t2","project_id":"p2","title":"Corrigir login","prompt":"",)"
            R"("branch":"zenta/corrigir-login","worktree":"/home/u/zenta/app/corrigir-login/app","agent":"antigravity",)"
            R"("port":3100,"install_deps":true,"created_at":1767000000,"started":false,"own_session":false,)"
            R"("draft":{"branch":null,"existing_branch":false,"install_deps":true},)"
            R"("column":"todo","column_since":1767000100,"pinned":false,"pr":null,"in_project":false,)"
            R"("repos":[{"dir":"api","base_branch":"main"}]}],)"
            R"("statuses":{"t1":"working"},"distros":["Ubuntu","Debian"],)"
            R"("settings":{"language":"pt","ui_font":"Inter","term_font":"JetBrains Mono","term_font_size":15,)"
            R"("default_agent":"gemini","install_deps":true,"notifications":false,"auto_update":true,)"
            R"("agent_hooks":true,"claude_usage":false},)"
            R"("links":[{"id":"l1","from":"t1","to":"t2","msgs":3,"tokens":12345678901}],)"
            R"("handles":{},"links_paused":true,"packaged":false,"platform":"linux"})");
}

TEST(PageJson, DownloadProgress) {
  EXPECT_EQ(progress_json(5, 190'085'487), R"({"got":5,"total":190085487})");
  // An unknown total is written as null, which keeps it distinct from a total of 0.
  EXPECT_EQ(progress_json(UINT64_MAX, std::nullopt), R"({"got":18446744073709551615,"total":null})");
}

TEST(PageJson, TaskWithoutOptionalsAndFieldWriters) {
  Task t = testfix::base_task("t", "p");
  // This overload returns the text instead of adding to a Writer. With no optional part set, the
  // text ends at "in_project", without "after" or "repos".
  EXPECT_EQ(write_task(t),
            R"({"id":"t","project_id":"p","title":"Corrigir login","prompt":"","branch":"zenta/corrigir-login",)"
            R"("worktree":"/home/u/zenta/app/corrigir-login/app","agent":"claude","port":3100,"install_deps":true,)"
            R"("created_at":1767000000,"started":false,"own_session":false,"draft":null,"column":"progress",)"
            R"("column_since":1767000100,"pinned":false,"pr":null,"in_project":false})");

  std::string out;
  json::Writer w(out);
  w.begin_object();
  write_text_field(w, "task_id", "t");
  // The helper writes its key even without a value. Using it twice puts "pr" in the object twice,
  // since the writer does not look for repeated keys; here that allows both forms to be seen in
  // one output.
  write_pr_field(w, std::nullopt);
  write_pr_field(w, PrInfo{1, PrState::open, "u", 0});
  // Called directly, this writes an empty list as []. The task and project writers differ, as they
  // omit the key when there are no repositories.
  write_repos_field(w, {});
  write_string_list_field(w, "empty", {});
  // The two number helpers are tried at the top of their ranges, 65535 and 18446744073709551615.
  write_u16_field(w, "port", 65535);
  write_u64_field(w, "size_mb", UINT64_MAX);
  write_agent_field(w, "agent", Agent::opencode);
  write_bool_field(w, "cpu_ok", true);
  w.end_object();
  EXPECT_EQ(out,
            R"({"task_id":"t","pr":null,"pr":{"number":1,"state":"open","url":"u","checked_at":0},"repos":[],)"
            R"("empty":[],"port":65535,"size_mb":18446744073709551615,"agent":"opencode","cpu_ok":true})");
}

}  // namespace
}  // namespace zenta
