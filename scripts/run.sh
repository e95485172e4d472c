#!/usr/bin/env bash
# Runs the client against the loopback deployment, from a fresh machine:
# installs the packages, builds the deployment tool (build/, with the tests)
# and a client that pins the deployment's test CA (build-run/, a build of its
# own: the product's CA stays pinned in every other build), starts the
# deployment with two accounts and then the client with its profile and the
# test-only server settings. Lines typed here go to the deployment as its
# commands (preempt, outdated, current, reauthorize, devices, help).
#
# What the deployment holds (accounts registered, chats, messages, files)
# and the clients' profiles are kept in the state directory between runs.
#
# Usage: scripts/run.sh [--fresh] [--demo] [client arguments...]
#   --fresh  start empty: forget the kept accounts, chats, messages and
#            profiles (as ZORVEK_RUN_FRESH=1 does)
#   --demo   two clients side by side, signed in as the first two accounts:
#            the program as the screen tests run it (built with the tests in
#            build/, trusting the deployment's CA through its test hook), fed
#            the sign-in through its command channel
# Environment:
#   ZORVEK_RUN_FRESH=1   the same as --fresh
#   ZORVEK_RUN_ACCOUNTS  the accounts, login:password each
#                        (default "alice:secret bob:secret")
#   ZORVEK_RUN_CLIENTS   how many clients to start, each with its own fresh
#                        profile (default 1)
#   ZORVEK_RUN_FRONT_PORT, ZORVEK_RUN_SERVICE_PORT  the deployment's ports
#                        (default 0: free ones)
#   ZORVEK_RUN_XVFB=1    run the clients on a private X display (no window
#                        to see: a smoke run)
#   ZORVEK_RUN_JOBS      parallel build jobs (default: all cores)
set -euo pipefail
DEMO=0
FRESH="${ZORVEK_RUN_FRESH:-0}"
while [ $# -gt 0 ]; do
  case "$1" in
    --demo) DEMO=1; shift ;;
    --fresh) FRESH=1; shift ;;
    *) break ;;
  esac
done
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TOOL_BUILD="${ZORVEK_BUILD_DIR:-$ROOT/build}"
CLIENT_BUILD="${ZORVEK_RUN_BUILD_DIR:-$ROOT/build-run}"
STATE="${XDG_STATE_HOME:-$HOME/.local/state}/zorvek-run"
ACCOUNTS="${ZORVEK_RUN_ACCOUNTS:-alice:secret bob:secret}"
CLIENTS="${ZORVEK_RUN_CLIENTS:-1}"
if [ "$DEMO" = 1 ]; then CLIENTS=2; fi
JOBS="${ZORVEK_RUN_JOBS:-$(nproc)}"

bash "$ROOT/scripts/install-deps.sh"

generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
configure() {  # build directory, cmake options...
  local dir="$1"; shift
  local g=("${generator[@]}")
  if [ -f "$dir/CMakeCache.txt" ]; then g=(); fi
  cmake -S "$ROOT" -B "$dir" "${g[@]}" "$@" >/dev/null
}

echo "run: building the deployment tool in $TOOL_BUILD"
configure "$TOOL_BUILD"
cmake --build "$TOOL_BUILD" --target zorvek_loopback_deployment --parallel "$JOBS"
tool="$TOOL_BUILD/zorvek_loopback_deployment"

# The CA lives in the state directory while it is valid (a month), so that the
# client built to pin it is rebuilt only when it is renewed; the deployment's
# own state and the clients' profiles beside it, until --fresh.
mkdir -p "$STATE"
if [ "$FRESH" = 1 ]; then
  echo "run: starting empty (the kept deployment state and profiles are removed)"
  rm -rf "$STATE/deployment" "$STATE/profiles"
fi
ca="$("$tool" --ca-dir "$STATE/ca" --quit </dev/null | sed -n 's/^ca \([^ ]*\).*/\1/p')"
if [ ! -f "$ca" ]; then echo "run: the deployment tool made no CA" >&2; exit 1; fi

if [ "$DEMO" = 1 ]; then
  echo "run: building the demo client in $TOOL_BUILD"
  cmake --build "$TOOL_BUILD" --target zorvek_shell_program --parallel "$JOBS"
else
  echo "run: building the client in $CLIENT_BUILD (pinning $ca)"
  # The deployment serves the file blocks from its own address: trusted
  # through the same pinned CA, in this build only.
  configure "$CLIENT_BUILD" -DZORVEK_PINNED_CA_FILE="$ca" -DZORVEK_PINNED_EXTRA_HOST=127.0.0.1 \
    -DZORVEK_BUILD_TESTS=OFF -DZORVEK_BUILD_BENCH=OFF
  cmake --build "$CLIENT_BUILD" --target zorvek --parallel "$JOBS"
fi

run="$(mktemp -d "${TMPDIR:-/tmp}/zorvek-run.XXXXXX")"
pids=()
cleanup() {
  exec 3>&- 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

accountOptions=()
for account in $ACCOUNTS; do accountOptions+=(--account "$account"); done
mkfifo "$run/commands"
"$tool" --ca-dir "$STATE/ca" --state-dir "$STATE/deployment" "${accountOptions[@]}" \
  --front-port "${ZORVEK_RUN_FRONT_PORT:-0}" --service-port "${ZORVEK_RUN_SERVICE_PORT:-0}" \
  <"$run/commands" >"$run/deployment.log" 2>&1 &
pids+=($!)
exec 3>"$run/commands"
for _ in $(seq 300); do
  grep -q '^client environment:' "$run/deployment.log" && break
  kill -0 "${pids[0]}" 2>/dev/null || { cat "$run/deployment.log" >&2; exit 1; }
  sleep 0.1
done
read -r _ host port < <(grep '^front ' "$run/deployment.log")
if [ -z "${port:-}" ]; then cat "$run/deployment.log" >&2; exit 1; fi
cat "$run/deployment.log"
# What the deployment prints from now on: codes sent, accounts registered.
tail -n +"$(($(wc -l <"$run/deployment.log") + 1))" -f "$run/deployment.log" &
pids+=($!)

launcher=()
if [ "${ZORVEK_RUN_XVFB:-0}" = 1 ]; then launcher=(bash "$ROOT/scripts/with-xvfb.sh"); fi
if [ ${#launcher[@]} -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display; set ZORVEK_RUN_XVFB=1 for a run on a private one" >&2
  exit 1
fi
clients=()
logins=()
passwords=()
for account in $ACCOUNTS; do logins+=("${account%%:*}"); passwords+=("${account#*:}"); done
for n in $(seq "$CLIENTS"); do
  # The demo's program signs in afresh each time; the client keeps its own.
  profile="$STATE/profiles/client-$n"
  if [ "$DEMO" = 1 ]; then profile="$run/profile-$n"; fi
  mkdir -p "$profile"
  echo "run: client $n, profile $profile, front $host:$port"
  if [ "$DEMO" = 1 ]; then
    # The test hook's channel: its commands on a pipe, its reports in a log.
    # A person watches these clients: they go idle as the client does.
    mkfifo "$run/client-$n.commands"
    ZORVEK_TEST_FORCE_TEST_SERVERS="$host" ZORVEK_TEST_FORCE_TEST_PORT="$port" ZORVEK_SHELL_TEST_CA="$ca" \
      ZORVEK_SHELL_TEST_SERVICE_CA="$ca" ZORVEK_SHELL_TEST_IDLE_TIMER=1 \
      "${launcher[@]}" "$TOOL_BUILD/zorvek_shell_program" --profile "$profile" "$@" \
      <"$run/client-$n.commands" >"$run/client-$n.log" &
    pids+=($!)
    clients+=($!)
    exec {fd}>"$run/client-$n.commands"
    eval "client_fd_$n=$fd"
  else
    ZORVEK_TEST_FORCE_TEST_SERVERS="$host" ZORVEK_TEST_FORCE_TEST_PORT="$port" \
      "${launcher[@]}" "$CLIENT_BUILD/zorvek" --profile "$profile" "$@" &
    pids+=($!)
    clients+=($!)
  fi
done

if [ "$DEMO" = 1 ]; then
  for n in $(seq "$CLIENTS"); do
    for _ in $(seq 600); do
      grep -q '^view onboardingView' "$run/client-$n.log" && break
      kill -0 "${clients[$((n - 1))]}" 2>/dev/null || { echo "run: client $n ended" >&2; exit 1; }
      sleep 0.1
    done
    eval "fd=\$client_fd_$n"
    login="${logins[$((n - 1))]:-}"
    if [ -z "$login" ]; then echo "run: no account for client $n" >&2; exit 1; fi
    echo "geometry $(((n - 1) * 820)) 0 800 600" >&"$fd"
    echo "signin $login ${passwords[$((n - 1))]}" >&"$fd"
    echo "run: client $n signs in as $login"
  done
fi

# Commands for the deployment until the last client has ended.
alive() { for pid in "${clients[@]}"; do kill -0 "$pid" 2>/dev/null && return 0; done; return 1; }
while alive; do
  if read -r -t 1 line; then
    echo "$line" >&3
  elif [ $? -le 128 ]; then
    sleep 1  # no more input: only wait
  fi
done
status=0
for pid in "${clients[@]}"; do wait "$pid" || status=$?; done
echo "run: the client ended with $status"
exit "$status"
