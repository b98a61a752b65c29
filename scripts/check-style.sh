#!/usr/bin/env bash
# Holds the C and C++ sources to the house style:
#  - the layout of .clang-format (clang-format 14, as Debian 12 ships it);
#  - every header of ours included by its path from the source root
#    ("platform/settings/SettingsStore.h"), except that the public interface
#    headers in modulon/interfaces include each other by file name, so that a
#    host can take that folder alone. Generated .moc files and Highway's own
#    headers keep their spelling.
# With --fix, the layout is corrected in place instead of reported.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files '*.h' '*.hpp' '*.cpp' '*.c' | grep -v '/corpus/')
status=0

if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${sources[@]}"
elif ! clang-format --dry-run --Werror "${sources[@]}" 2>/tmp/check-style.$$; then
  grep -E '^[^ ].*: (error|warning):' /tmp/check-style.$$ | sed -E 's/^([^:]+):.*/\1: not laid out as .clang-format says/' | sort -u
  echo "check-style: layout differs from .clang-format; scripts/check-style.sh --fix mends it" >&2
  status=1
fi
rm -f /tmp/check-style.$$

bad_includes=$(
  for f in "${sources[@]}"; do
    { grep -n -E '^\s*#\s*include\s+"[^"]+"' "$f" || true; } | while IFS= read -r line; do
      spelled=$(sed -E 's/^[0-9]+:\s*#\s*include\s+"([^"]+)".*/\1/' <<<"$line")
      case "$spelled" in
        *.moc | hwy/*) continue ;;
      esac
      if [[ "$f" == modulon/interfaces/* && "$spelled" != */* && -f "modulon/interfaces/$spelled" ]]; then
        continue
      fi
      if [[ "$spelled" == */* && -f "$spelled" && "$spelled" != ./* && "$spelled" != *../* ]]; then
        continue
      fi
      echo "$f:${line%%:*}: #include \"$spelled\" is not a path from the source root"
    done
  done
)
if [ -n "$bad_includes" ]; then
  echo "$bad_includes"
  status=1
fi
exit $status
