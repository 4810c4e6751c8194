#!/usr/bin/env bash
# Fails when a tracked source file holds a misspelled word (codespell, words that are right
# as written are listed in .codespellrc).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
command -v codespell >/dev/null || { echo "codespell is not installed (scripts/install-deps.sh)" >&2; exit 1; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z | xargs -0 codespell --config "$root/.codespellrc"
else
  codespell --config "$root/.codespellrc" --skip "$(sed -n 's/^skip = //p' .codespellrc),./build*,./.git" .
fi
