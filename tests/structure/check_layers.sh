#!/usr/bin/env bash
# The folders stand in layers and a folder includes only folders below it:
#   platform (1) -> support (2) -> core, http, skin (3) -> service_client (4) -> engine (5) -> installer (6)
# Folders of one layer do not include each other; the subfolders of a folder stand in its layer.
# reference_service, tools, bench, fuzz and tests sit beside
# the layers and may include any of them. Prints every include that points up or sideways.
set -u
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root" || exit 2
layer() {
  case "$1" in
    platform) echo 1 ;; support) echo 2 ;; core|http|skin) echo 3 ;;
    service_client) echo 4 ;; engine) echo 5 ;; installer) echo 6 ;; *) echo 0 ;;
  esac
}
bad=0
checked=0
for dir in platform support core http skin service_client engine installer; do
  [ -d "$dir" ] || continue
  mine=$(layer "$dir")
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$text")
    theirs=$(layer "$target")
    checked=$((checked + 1))
    [ "$theirs" = 0 ] && continue
    [ "$target" = "$dir" ] && continue
    if [ "$theirs" -ge "$mine" ]; then
      echo "$file:$line: $dir (layer $mine) includes $target (layer $theirs)"
      bad=$((bad + 1))
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include "[a-z_]+/' "$dir" --include='*.h' --include='*.cpp')
done
echo "layers: $checked includes checked, $bad pointing up or sideways"
[ "$bad" = 0 ]
