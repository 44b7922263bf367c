#include "apps/desktop/lib/cmd_paste.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "apps/desktop/lib/commands.h"
#include "zenta-core/exec/paths.h"
#include "zenta-core/util/fs.h"

namespace zenta::app {

namespace fs = std::filesystem;

namespace {

// Two pastes in one millisecond, or names someone planted: this many
// further names are tried before the paste gives up.
constexpr int kNameTries = 100;

// A header counts only as printable ASCII (and tabs); anything else is as if
// it were not there.
std::optional<std::string> header_text(const RawRequest& r, std::string_view name) {
  auto v = r.header(name);
  if (!v) return std::nullopt;
  for (unsigned char c : *v)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::string();
  return v;
}

// Removes the entries of the folder last changed more than a day before
// `now_s`: files and links alike (a link itself, never its target); folders
// are neither entered nor removed. Every failure here is ignored: the paste
// does not depend on it.
void remove_old(int dir, int64_t now_s) {
  auto entries = list_folder(dir);
  if (!entries) return;
  for (const FolderEntry& e : *entries) {
    if (e.kind == FileKind::folder) continue;
    struct stat st;
    if (::fstatat(dir, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
    if (now_s - int64_t(st.st_mtim.tv_sec) > kPasteKeepSecs) (void)::unlinkat(dir, e.name.c_str(), 0);
  }
}

// Creates the image under its name, or the first free "-<n>" form of it.
Result<std::pair<std::string, UniqueFd>> create_image(int dir, int64_t now_ms, std::string_view ext) {
  for (int n = 0; n <= kNameTries; n++) {
    std::string name = n == 0 ? fmt::format("image-{}.{}", now_ms, ext) : fmt::format("image-{}-{}.{}", now_ms, n, ext);
    UniqueFd fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd) return std::pair{std::move(name), std::move(fd)};
    if (errno != EEXIST) return fail(os_error_text(errno));
  }
  return fail(os_error_text(EEXIST));
}

}  // namespace

std::string_view paste_ext(const std::optional<std::string>& header) {
  if (header) {
    for (std::string_view e : kPasteExts)
      if (*header == e) return e;
  }
  return "png";
}

Result<std::string> paste_image(App& app, const RawRequest& r, int64_t now_ms) {
  if (r.json) return fail("imagem inválida");
  if (r.body.empty() || r.body.size() > kPasteLimit)
    return fail("a imagem está vazia ou é grande demais (mais de 25 MB)");
  std::string_view ext = paste_ext(header_text(r, "x-ext"));
  auto project = find_project(app, header_text(r, "x-project").value_or(""));
  if (!project) return std::move(project).take_error();
  const Location& loc = project->location;
  auto data = data_dir(loc);
  if (!data) return std::move(data).take_error();

  // The data folder as the user has it (links and all); `paste` itself is
  // ours and never a link.
  fs::path host = data->on_host;
  std::error_code ec;
  fs::create_directories(host, ec);
  if (ec) return fail(os_error_text(ec.value()));
  UniqueFd parent(::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) return fail(os_error_text(errno));
  auto opened = open_folder_at(parent.get(), "paste", true, 0700);
  if (!opened) return std::move(opened).take_error();
  UniqueFd dir = std::move(opened).value();

  remove_old(dir.get(), now_ms / 1000);

  auto made = create_image(dir.get(), std::max<int64_t>(now_ms, 0), ext);
  if (!made) return fail("não deu para salvar a imagem: " + made.error());
  auto& [name, fd] = *made;
  Status w = write_all(fd.get(), r.body);
  if (w && fd.close() != 0) w = fail(os_error_text(errno));
  if (!w) {
    fd.reset();
    (void)::unlinkat(dir.get(), name.c_str(), 0);
    return fail("não deu para salvar a imagem: " + w.error());
  }
  std::string folder = join_location_path(loc, data->in_location, "paste");
  return json_text(join_location_path(loc, folder, name));
}

void paste_commands(CommandList& l) {
  struct Raw {
    RawRequest request;
  };
  l.add("paste_image", Runs::task, kApp, keys(raw_request(&Raw::request)), [](Env& env, const Raw& a) {
    using namespace std::chrono;
    int64_t now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return paste_image(*env.app, a.request, std::max<int64_t>(now, 0));
  });
}

}  // namespace zenta::app
