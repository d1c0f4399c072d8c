#!/usr/bin/env bash
# A check stopped by SIGTERM once its output has lost its reader, as a cancelled ctest run leaves
# it, removes its temporary folder: bash, which says on standard error that the command it waited
# for was killed, takes SIGPIPE there, and would end without its exit trap but for init.sh's trap
# on SIGPIPE. Tried on a check that sources init.sh, says where its folder is, and waits, in a
# session of its own, which it leaves within two seconds whatever happens.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
need setsid pkill pgrep ps
cat >"$tmp/waiting.sh" <<'SCRIPT'
. "$1/init.sh"
echo "$tmp"
sleep 2
SCRIPT
# SIGPIPE at its default, as ctest leaves it, whatever this shell's is.
env --default-signal=PIPE setsid bash "$tmp/waiting.sh" "$(dirname "$0")" 2>&1 | {
    read -r folder
    echo "$folder" >"$tmp/folder"
} &
for _ in $(seq 100); do
    [ ! -s "$tmp/folder" ] || break
    sleep 0.1
done
folder=$(cat "$tmp/folder")
[[ $folder == "$CHECK_BUILD"/package-check.* ]] || fail "the waiting check said no folder of its own: $folder"
waiting=$(pgrep -f -n "waiting.sh $(dirname "$0")\$") || fail "found no waiting check to stop"
pkill -TERM -s "$(ps -o sid= -p "$waiting" | tr -d ' ')"
wait
[ ! -e "$folder" ] || fail "a check stopped once its output lost its reader left its folder $folder"
