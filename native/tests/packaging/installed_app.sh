#!/usr/bin/env bash
# The installed app on a display: its window comes up, and a second start
# given a document hands it to that window over the session bus and ends
# ("Open with Kestrium" while the app runs). Needs a display and a session
# bus: run it under xvfb-run and scripts/with-keyring.
#   installed_app.sh ROOT DOCUMENT
set -euo pipefail
root=$1
document=$2
app=$root/usr/bin/kestrium

"$app" 2>"$HOME/kestrium.log" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

shown=""
for _ in $(seq 300); do
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "the installed app ended at start:" >&2
    cat "$HOME/kestrium.log" >&2
    exit 1
  fi
  if xwininfo -root -tree 2>/dev/null | grep -q '"Kestrium"'; then
    shown=yes
    break
  fi
  sleep 0.1
done
if [ -z "$shown" ]; then
  echo "the installed app showed no window" >&2
  exit 1
fi
echo "installed app: window shown"

timeout 60 "$app" "$document"
echo "installed app: a second start handed its document over"
kill -0 "$pid"
