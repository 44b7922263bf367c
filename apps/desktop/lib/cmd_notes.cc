// The notes commands: each finds its folder under the state lock, lets the
// lock go, and runs one operation of md/notes.h on its own task worker, so
// notes commands never wait for one another.
#include "apps/desktop/lib/commands.h"
#include "apps/desktop/md/notes.h"

namespace zenta::app {

// Each command has a local struct for its arguments: keys ties the JSON names to the members, and
// notes_folder is given the members that hold the project and task ids. The handler then receives
// the filled struct and the MdFolder, so it needs neither the App nor the lock. A new command must
// pass members of its own struct to both.
void note_commands(CommandList& l) {
  struct Folder {
    std::string project_id;
    std::optional<std::string> task_id;
  };
  l.add("md_list", Runs::task, kApp, keys(key("projectId", &Folder::project_id), key("taskId", &Folder::task_id)),
        notes_folder(&Folder::project_id, &Folder::task_id),
        [](Env&, const Folder&, const MdFolder& f) -> Result<std::string> {
          // The handlers that return a value share this shape: an error is moved out unchanged as
          // the command's error, and only a success is turned into JSON.
          auto r = md_list(f);
          if (!r) return std::move(r).take_error();
          return md_entries_json(*r);
        });

  struct Create {
    std::string project_id;
    std::optional<std::string> task_id;
    std::string base;
  };
  l.add("md_create", Runs::task, kApp,
        keys(key("projectId", &Create::project_id), key("taskId", &Create::task_id), key("base", &Create::base)),
        notes_folder(&Create::project_id, &Create::task_id),
        [](Env&, const Create& a, const MdFolder& f) -> Result<std::string> {
          auto r = md_create(f, a.base);
          if (!r) return std::move(r).take_error();
          // The reply is built from the entry md_create returns, not from the base that was asked
          // for.
          return md_entry_json(*r);
        });

  struct Name {
    std::string project_id;
    std::optional<std::string> task_id;
    std::string name;
  };
  // Shared by the two commands that take just a note's name. Both are const, so the first add
  // cannot move from them and leave the second with emptied values.
  const auto name = keys(key("projectId", &Name::project_id), key("taskId", &Name::task_id), key("name", &Name::name));
  const auto name_folder = notes_folder(&Name::project_id, &Name::task_id);
  l.add("md_read", Runs::task, kApp, name, name_folder,
        [](Env&, const Name& a, const MdFolder& f) -> Result<std::string> {
          auto r = md_read(f, a.name);
          if (!r) return std::move(r).take_error();
          return md_text_json(*r);
        });
  l.add("md_discard_if_empty", Runs::task, kApp, name, name_folder,
        [](Env&, const Name& a, const MdFolder& f) { return null_or(md_discard_if_empty(f, a.name)); });

  struct Write {
    std::string project_id;
    std::optional<std::string> task_id;
    std::string name, text;
    // Optional, and handed to md_write as it came, so a request without it reaches md_write as
    // nullopt rather than as an empty text.
    std::optional<std::string> expected;
  };
  l.add("md_write", Runs::task, kApp,
        keys(key("projectId", &Write::project_id), key("taskId", &Write::task_id), key("name", &Write::name),
             key("text", &Write::text), key("expected", &Write::expected)),
        notes_folder(&Write::project_id, &Write::task_id),
        [](Env&, const Write& a, const MdFolder& f) -> Result<std::string> {
          auto r = md_write(f, a.name, a.text, a.expected);
          if (!r) return std::move(r).take_error();
          return md_stamp_json(*r);
        });

  struct Rename {
    std::string project_id;
    std::optional<std::string> task_id;
    std::string from, to;
  };
  l.add("md_rename", Runs::task, kApp,
        keys(key("projectId", &Rename::project_id), key("taskId", &Rename::task_id), key("from", &Rename::from),
             key("to", &Rename::to)),
        notes_folder(&Rename::project_id, &Rename::task_id),
        [](Env&, const Rename& a, const MdFolder& f) -> Result<std::string> {
          // Both names are plain strings, so swapping them would still compile; the old name goes
          // first.
          auto r = md_rename(f, a.from, a.to);
          if (!r) return std::move(r).take_error();
          return md_entry_json(*r);
        });
}

}  // namespace zenta::app
