// The `zenta` command that agents run, and the registration of a task's
// endpoint when its agent terminal opens: the two places where the opening
// of a task terminal hands over to the bus.
#include "apps/desktop/bus/bus.h"

namespace zenta::app {

namespace {

// Plain POSIX sh (dash runs it): printf rather than echo, every expansion
// quoted except the one word split of the names.
constexpr std::string_view kZentaScript = R"zenta(#!/bin/sh
# zenta: message the agents linked to this one on the Zenta canvas.
# It leaves a request file in this task's bus folder and waits for the reply
# file that the Zenta app writes once it has served the request.

usage() {
  printf '%s\n' 'usage:' \
    '  zenta send <agent> <message>   deliver a message to a linked agent, returns at once' \
    '  zenta wait [agent...]          block until a linked agent finishes (or needs the user)' \
    "  zenta ask <agent> <message>    send, then wait for that agent's answer" \
    '  zenta list                     linked agents and what they are doing' \
    'options: --max <seconds>        how long wait/ask may block (default 540)' \
    'A message of "-" is read from stdin.'
}

if [ -z "${ZENTA_TASK_ID:-}" ] || [ ! -d "${HOME:-}/.zenta/bus" ]; then
  printf '%s\n' 'zenta: only works inside a terminal opened by the Zenta app' >&2
  exit 2
fi
bus="$HOME/.zenta/bus/$ZENTA_TASK_ID"
mkdir -p "$bus/out" "$bus/in" || exit 2

op="${1:-}"
[ "$#" -gt 0 ] && shift
to=''
case "$op" in
  -h|--help|help|'') usage; exit 0 ;;
  send|ask)
    if [ "$#" -lt 2 ]; then usage >&2; exit 2; fi
    to="$1"; shift ;;
  wait|list) ;;
  *) usage >&2; exit 2 ;;
esac

max=540
msg=''
have_msg=''
while [ "$#" -gt 0 ]; do
  if [ "$1" = --max ]; then
    if [ "$#" -lt 2 ]; then usage >&2; exit 2; fi
    max="$2"
    shift 2
    continue
  fi
  if [ "$op" = wait ]; then
    to="$to $1"
  elif [ -n "$have_msg" ]; then
    msg="$msg $1"
  else
    msg="$1"
    have_msg=1
  fi
  shift
done

# A number of seconds, checked before anything is written: the poll limit
# below is computed from it.
case "$max" in
  ''|*[!0-9]*) printf '%s\n' 'zenta: --max takes a number of seconds' >&2; exit 2 ;;
esac
secs="${max#"${max%%[!0]*}"}"
[ -n "$secs" ] || secs=0
if [ "${#secs}" -gt 4 ] || [ "$secs" -gt 3600 ]; then secs=3600; fi
[ "$secs" -ge 5 ] || secs=5

[ "$msg" = - ] && msg="$(cat)"

# Names are split at white space like shell words and lose their "@"; the
# split is the one unquoted expansion, with globbing off.
names="$(printf '%s' "$to" | tr -d '@')"
IFS=' 	
'
set -f
# shellcheck disable=SC2086
set -- $names
set +f
names="$*"

id="$(date +%s)-$$"
tmp="$bus/out/$id.tmp"
req="$bus/out/$id.req"
reply="$bus/in/$id.txt"
printf 'op=%s\nto=%s\nmax=%s\n\n%s' "$op" "$names" "$max" "$msg" > "$tmp" || exit 2
mv -f "$tmp" "$req" || exit 2

limit=$(( (secs + 20) * 2 ))
polls=0
while [ ! -f "$reply" ]; do
  if [ "$polls" -gt "$limit" ]; then
    rm -f "$req"
    printf '%s\n' 'zenta: no reply from the Zenta app (is it open?)' >&2
    exit 3
  fi
  sleep 0.5
  polls=$((polls + 1))
done

status=''
IFS= read -r status < "$reply"
tail -n +2 "$reply"
rm -f "$reply"
[ "$status" = ok ] && exit 0
exit 1
)zenta";

}  // namespace

// The view points at a string literal with static storage, so it stays valid for the whole run.
// The script writes its request under a .tmp name and renames it to .req, so a reader that picks
// up only .req files never sees half a request. It polls twice a second and allows 20 seconds
// beyond the wait: with the default of 540 that is (540 + 20) * 2 = 1120 polls, about 560 seconds.
// The reply's first line is the status; only "ok" gives exit code 0, and the rest is printed
// either way.
std::string_view bus_client_script() { return kZentaScript; }

void register_bus_endpoint(App& app, const std::string& task_id, const hooks::BothPaths& bus_dir,
                           const hooks::BothPaths& turn_file, const Location& loc) {
  // Held until the function returns, so no other holder of this lock sees a half-written entry.
  auto bus = app.bus.lock();
  // Indexing inserts or overwrites: registering the same task again replaces its former endpoint
  // instead of adding a second one. The bus folder is kept in both path forms, the turn file only
  // in its host form. The initialiser is positional, so its order has to follow the members of
  // BusEndpoint.
  bus->endpoints[task_id] = BusEndpoint{bus_dir.in_location, bus_dir.on_host, turn_file.on_host, loc};
}

}  // namespace zenta::app
