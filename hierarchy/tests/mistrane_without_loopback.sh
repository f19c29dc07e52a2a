#!/usr/bin/env bash
# mistrane in a network namespace of its own whose loopback is down, so that every send fails:
# it must end with its checks failed (Boost.Test's status 201) and every case run, each failed
# send reported on the main thread, not in std::terminate on the sender thread.
# Usage: mistrane_without_loopback.sh MISTRANE
set -u
mistrane=$1
if [ "$(id -u)" -eq 0 ]; then namespace=(unshare --net); else namespace=(unshare --user --map-root-user --net); fi
if ! "${namespace[@]}" true 2>/dev/null; then
  echo "no network namespace can be made here: skipped"
  exit 77
fi
output=$("${namespace[@]}" "$mistrane" --log_level=message 2>&1)
status=$?
echo "$output"
fail() {
  echo "FAILED: $*"
  exit 1
}
[ "$status" -eq 201 ] || fail "mistrane ended with status $status, not 201 (checks failed)"
! grep -q "terminate called" <<<"$output" || fail "std::terminate"
! grep -q "bind failed" <<<"$output" || fail "a case could not bind the port"
for case in read_udp_test receiver_live_test cache_test; do
  grep -q "in \"$case\"" <<<"$output" || fail "$case reported no failed check"
done
[ "$(grep -c "the sender thread could not send" <<<"$output")" -eq 2 ] || fail "a sender thread's failure went unchecked"
[ "$(grep -c "Exception thrown on thread: " <<<"$output")" -eq 6 ] || fail "not every failed send was reported"
echo "mistrane ended with its failed checks reported and every case run"
