#include "zenta-pty/sessions.h"

namespace zenta::pty {

struct TerminalSessions::Shared {};

TerminalSessions::TerminalSessions() : s_(std::make_shared<Shared>()) {}
TerminalSessions::~TerminalSessions() = default;

Status TerminalSessions::open_session(const std::string&, uint16_t, uint16_t, const LaunchCommand&,
                                      OutputFn, ExitFn) {
  return fail("not available yet");
}
Status TerminalSessions::write_terminal(const std::string& id, std::string_view) {
  return fail("terminal " + id + " is not open");
}
Status TerminalSessions::resize_session(const std::string& id, uint16_t, uint16_t) {
  return fail("terminal " + id + " is not open");
}
void TerminalSessions::acknowledge_output(const std::string&, uint64_t) {}
void TerminalSessions::kill_terminal(const std::string&) {}
void TerminalSessions::kill_all_terminals() {}
bool TerminalSessions::is_terminal_open(const std::string&) { return false; }
void TerminalSessions::end_session(const std::string&) {}

}  // namespace zenta::pty
