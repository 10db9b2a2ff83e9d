# common.sh: the shell tests' shared start, sourced by each: a scratch
# folder $work, removed when the test ends (after the commands a test adds
# to on_exit, for what it started), and fail, which says why and ends the
# test with status 1.
work=$(mktemp -d)
on_exit=()
# Runs the test's own clean-up steps, then removes the scratch folder.
end_test() {
  local step
  for step in "${on_exit[@]}"; do eval "$step"; done
  rm -rf "$work"
}
trap end_test EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
