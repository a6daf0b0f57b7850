# The count of checks passed and failed of the INN2 test scripts, which source it.
passed=0
failed=0

ok() { passed=$((passed + 1)); }
fail() {
    echo "FAILED: $*" >&2
    failed=$((failed + 1))
}
