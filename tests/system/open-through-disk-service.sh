#!/usr/bin/env bash
# A card read by a user who may not open the device node: the system's disk service lists it
# and hands over a read-only descriptor once the authority allows it. Starts its own system
# bus, authority (polkitd), device manager (udevd, unless one runs) and disk service
# (udisksd), sets a card image up as a read-only loop device through the service, lets one
# unprivileged user open it by a rule, and checks as that user: the card is listed with its
# label and capacity, scanned and recovered byte for byte; another user is refused with a
# clear message; the image is unchanged. Ends with 77 (skipped) where the service cannot run.
# The list also follows the card: the service's signals tell when it comes and goes.
# With WIZARD_TESTS, the wizard's device page is driven the same way, allowed and refused.
#   open-through-disk-service.sh LUMISAVE_CLI WATCH_DRIVES SAMPLE_CARD_MAKER [WIZARD_TESTS]
set -euo pipefail
cli=$1
watch=$2
make_card=$3
wizard_tests=${4:-}

skip() { echo "skipped: $*"; exit 77; }
[[ $(id -u) -eq 0 ]] || skip "needs root to start a system bus and the disk service"
udisksd=/usr/libexec/udisks2/udisksd
polkitd=/usr/lib/polkit-1/polkitd
udevd=/lib/systemd/systemd-udevd
for tool in dbus-daemon udisksctl udevadm busctl useradd runuser mcopy sha256sum "$udisksd" "$polkitd" "$udevd"; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done
[[ -e /dev/loop-control ]] || skip "this machine has no loop devices"
[[ -d /etc/polkit-1/rules.d ]] || skip "the authority has no rules folder"

user=lumisave-test
work=$(mktemp -d)
chmod 755 "$work"
rule=/etc/polkit-1/rules.d/49-lumisave-test-$$.rules
pids=()
loop=""
created_user=0
cleanup() {
  set +e
  [[ -n "$loop" ]] && udisksctl loop-delete -b "$loop" --no-user-interaction >/dev/null
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; wait "${pids[i]}" 2>/dev/null; done
  rm -f "$rule"
  [[ $created_user -eq 1 ]] && userdel "$user"
  rm -rf "$work"
}
trap cleanup EXIT

# The card, and what a user should get back from it.
"$make_card" "$work/card.img" >/dev/null
before=$(sha256sum <"$work/card.img")
mkdir "$work/expected"
mcopy -s -n -m -i "$work/card.img" ::/DCIM "$work/expected/"

# A system bus of our own, with the services' own bus policies.
cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
</busconfig>
EOF
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/system_bus_socket
dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile &
pids+=($!)

if ! id "$user" >/dev/null 2>&1; then
  useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
  created_user=1
fi
cat >"$rule" <<EOF
polkit.addRule(function(action, subject) {
    if (action.id.indexOf("org.freedesktop.udisks2.open-device") == 0 && subject.user == "$user")
        return polkit.Result.YES;
});
EOF

wait_for_name() {
  for _ in $(seq 1 100); do
    busctl --address="$DBUS_SYSTEM_BUS_ADDRESS" status "$1" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}
wait_for_name org.freedesktop.DBus || skip "the private system bus did not start"
"$polkitd" --no-debug >"$work/polkitd.log" 2>&1 &
pids+=($!)
wait_for_name org.freedesktop.PolicyKit1 || { cat "$work/polkitd.log"; skip "the authority (polkitd) did not start"; }
if ! udevadm control --ping --timeout=2 >/dev/null 2>&1; then
  "$udevd" >"$work/udevd.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 50); do udevadm control --ping --timeout=1 >/dev/null 2>&1 && break; sleep 0.1; done
fi
"$udisksd" --no-sigint >"$work/udisksd.log" 2>&1 &
pids+=($!)
wait_for_name org.freedesktop.UDisks2 || { cat "$work/udisksd.log"; skip "the disk service (udisksd) did not start"; }

# Heard as it comes: the watch is listening before the card is put in.
"$watch" appeared CAMERA >"$work/appeared.txt" 2>&1 &
watcher=$!
for _ in $(seq 1 50); do grep -q watching "$work/appeared.txt" && break; sleep 0.1; done
out=$(udisksctl loop-setup --read-only --no-user-interaction -f "$work/card.img" 2>&1) ||
  skip "the disk service could not set up a loop device: $out"
loop=$(sed -n 's/.* as \(\/dev\/loop[0-9]*\)\.$/\1/p' <<<"$out")
[[ -n "$loop" ]] || { echo "unexpected answer: $out"; exit 1; }
# The service reads the new device's file system through the device manager: wait for it.
for _ in $(seq 1 50); do
  [[ $(udisksctl info -b "$loop" | sed -n 's/^ *IdLabel: *//p') == CAMERA ]] && break
  sleep 0.1
done
chmod 600 "$loop"
wait $watcher || { cat "$work/appeared.txt"; echo "FAILED: the card was not heard coming"; exit 1; }

cp "$cli" "$work/lumisave-cli"
chmod 755 "$work/lumisave-cli"
as_user() { runuser -u "$1" -- env DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" timeout 120 "${@:2}"; }
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# Listed, with label and capacity, though the node is closed to this user.
as_user "$user" test -r "$loop" && fail "$user can read $loop directly: the test proves nothing"
list=$(as_user "$user" "$work/lumisave-cli" devices)
echo "$list"
grep -qxF "$(printf '%s (CAMERA)\t32 MB\tFAT' "$loop")" <<<"$list" || fail "devices does not list $loop (CAMERA) with 32 MB"

# Recovered through the descriptor the service hands over, byte for byte.
mkdir -m 777 "$work/out"
as_user "$user" "$work/lumisave-cli" recover "$loop" --keep-folders --to "$work/out/card" | tee "$work/recover.txt" ||
  fail "recover failed"
count=0
while IFS= read -r -d '' file; do
  rel=${file#"$work/expected/"}
  count=$((count + 1))
  cmp -s "$file" "$work/out/card/$rel" || fail "$rel is not recovered byte for byte"
done < <(find "$work/expected" -type f -print0)
[[ $count -gt 0 ]] || fail "the card holds no pictures to compare"
echo "$count live pictures recovered byte for byte through the disk service"

# The wizard as the same user: listed, opened on Next, scanned; refused for anyone else.
if [[ -n "$wizard_tests" ]]; then
  cp "$wizard_tests" "$work/wizard_tests"
  chmod 755 "$work/wizard_tests"
  mkdir -m 777 "$work/home"
  wizard_as() {
    as_user "$1" env HOME="$work/home" QT_QPA_PLATFORM=offscreen \
      LUMISAVE_SERVICE_DEVICE="$loop" LUMISAVE_SERVICE_EXPECT="$2" \
      "$work/wizard_tests" --gtest_filter=ServiceDrive.* --gtest_brief=1
  }
  found=$(grep -c $'\tsaved$' "$work/recover.txt")
  wizard_as "$user" "Found $found pictures" ||
    fail "the wizard did not scan the card through the disk service"
  wizard_as nobody refused || fail "the wizard did not say why the card was refused"
fi

# Anyone else is refused, and told so.
set +e
refused=$(as_user nobody "$work/lumisave-cli" scan "$loop" 2>&1)
status=$?
set -e
[[ $status -eq 2 ]] || fail "a user without the rule got exit status $status"
grep -q "did not allow" <<<"$refused" || fail "the refusal does not say why: $refused"

# Heard as it goes.
"$watch" gone CAMERA >"$work/gone.txt" 2>&1 &
watcher=$!
for _ in $(seq 1 50); do grep -q watching "$work/gone.txt" && break; sleep 0.1; done
udisksctl loop-delete -b "$loop" --no-user-interaction
loop=""
wait $watcher || fail "the card was not heard going: $(cat "$work/gone.txt")"

[[ $(sha256sum <"$work/card.img") == "$before" ]] || fail "the card image changed"
exit $failed
