#!/usr/bin/env bash
# The unprivileged user that runs headless sway in tests (sway refuses to run as root).
# Idempotent; prints nothing on success.
set -euo pipefail
user="${1:-vistorra-test}"
if ! id -u "$user" >/dev/null 2>&1; then
    # Several checkouts may run their tests at once.
    exec 9>/tmp/vistorra-useradd.lock
    flock 9
    id -u "$user" >/dev/null 2>&1 || useradd --create-home --shell /usr/sbin/nologin "$user"
fi
