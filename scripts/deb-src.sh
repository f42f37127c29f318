#!/usr/bin/env bash
# Lists Debian's source packages beside its binary ones: a deb-src entry for
# every suite and archive this machine's Debian sources name, with the same
# signing key, so apt checks the sources against the signed index. Quiet
# when it is there already; then updates apt's lists once.
set -euo pipefail

list=/etc/apt/sources.list.d/kestrune-deb-src.sources
[ ! -f "$list" ] || exit 0
main=/etc/apt/sources.list.d/debian.sources
if [ ! -f "$main" ]; then
    echo "deb-src.sh: no $main to take Debian's archives from" >&2
    exit 1
fi
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
# The same stanzas with deb-src for deb; comments and other types dropped.
awk 'BEGIN { RS = ""; ORS = "\n\n" }
     {
         out = ""; keep = 0
         n = split($0, lines, "\n")
         for (i = 1; i <= n; i++) {
             line = lines[i]
             if (line ~ /^#/) continue
             if (line ~ /^Types:/) {
                 if (line !~ /[ \t]deb([ \t]|$)/) { keep = 0; break }
                 line = "Types: deb-src"; keep = 1
             }
             out = out line "\n"
         }
         if (keep) { sub(/\n$/, "", out); print out }
     }' "$main" | $sudo_cmd tee "$list.new" >/dev/null
if ! grep -q '^Types: deb-src' "$list.new"; then
    $sudo_cmd rm -f "$list.new"
    echo "deb-src.sh: $main names no deb archive" >&2
    exit 1
fi
$sudo_cmd mv "$list.new" "$list"
$sudo_cmd apt-get update -qq
