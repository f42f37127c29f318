#!/usr/bin/env bash
# Measures every text of the form and the about box with each candidate for
# the template font, in a prefix of its own, and prints a table: per control
# the room it leaves and the text's width with each candidate, then per
# candidate how many texts overflow (shown ones, all) and by how much at
# most, and which Chinese letters it leaves undrawn.
#   scripts/font-survey.sh [CANDIDATE...]
#   scripts/font-survey.sh --table       the table of the last run again
# A candidate is a face, or "face|file,face" for a face whose missing letters
# come from a linked font. Needs the windows build; the default candidates
# come from fonts-arphic-uming, -ukai, -bsmi00lp, fonts-cwtex-ming,
# fonts-wqy-microhei, -zenhei, fonts-noto-cjk, fonts-droid-fallback,
# fonts-liberation, fonts-dejavu-core and fonts-wine.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
tests="$top/build/windows/tests/windows/app"
out="$top/build/font-survey"
[ -x "$tests/kestrune_app_tests.exe" ] || { echo "build the windows preset first" >&2; exit 2; }
if [ $# -eq 0 ] || [ "$1" = --table ]; then
    set -- 'AR PL UMing TW' 'AR PL UKai TW' 'AR PL Mingti2L Big5' 'cwTeXMing' \
        'WenQuanYi Micro Hei' 'WenQuanYi Zen Hei' 'Noto Sans CJK TC' 'Noto Serif CJK TC' \
        'Droid Sans Fallback' \
        'Liberation Sans|uming.ttc,AR PL UMing TW' 'Liberation Serif|uming.ttc,AR PL UMing TW' \
        'DejaVu Sans|uming.ttc,AR PL UMing TW' 'Tahoma|uming.ttc,AR PL UMing TW'
fi
table_only=0
[ "${1:-}" != --table ] || { table_only=1; shift; }
mkdir -p "$out"
[ "$table_only" -eq 1 ] || : >"$out/widths.tsv"
[ "$table_only" -eq 1 ] || : >"$out/missing.txt"
[ "$table_only" -eq 0 ] || set --
for candidate in "$@"; do
    face=${candidate%%|*}
    link=''
    [ "$face" = "$candidate" ] || link=${candidate#*|}
    # Wine's own fonts (Tahoma) are not fontconfig's, so only a warning.
    [ -n "$(fc-list "$face")" ] ||
        echo "font-survey.sh: $face is not installed: its column shows a fallback" >&2
    # The prefix's own settings first (Wine's fonts, links), then the candidate.
    "$top/scripts/with-wine.sh" --prefix "$out/wineprefix" -- bash -c '
        "$1/scripts/wine-fonts.sh" "$2" "$3"
        cd "$4" && wine kestrune_app_tests.exe --gtest_filter="*EveryTextFits*:AboutBox.*:*ChineseTexts*" \
            >"$5/run.log" 2>&1 || true' _ "$top" "$face" "$link" "$tests" "$out"
    grep '^text-fit' "$out/run.log" | cut -f2- | sed "s|^|$face\t|" >>"$out/widths.tsv"
    grep -o '^[a-z ]*: .* missing$' "$out/run.log" | sed "s|^|$face: |" >>"$out/missing.txt" || true
    for picture in form about; do
        cp "$tests/kestrune-$picture.bmp" "$out/$(echo "$face" | tr ' ' '-')-$picture.bmp"
    done
done

# widths.tsv: candidate dialog kind id shown text control room width
awk -F'\t' '
    !($2 SUBSEP $6 SUBSEP $4 in seen) { seen[$2 SUBSEP $6 SUBSEP $4] = 1; rows[++n] = $2 SUBSEP $6 SUBSEP $4
        label[n] = $2 " " $3 " \"" $6 "\"" ($5 == "hidden" ? " (hidden)" : "") }
    !($1 in known) { known[$1] = 1; names[++m] = $1 }
    { key = $1 SUBSEP $2 SUBSEP $6 SUBSEP $4; room[key] = $8 + 0; width[key] = $9 + 0
      if ($9 + 0 > $8 + 0) {
          if ($5 == "shown") shown[$1]++
          over[$1]++; if ($9 - $8 > worst[$1]) worst[$1] = $9 - $8 } }
    END {
        for (j = 1; j <= m; ++j) printf "#%d = %s\n", j, names[j]
        printf "%-52s", "control (room / text width, px)"
        for (j = 1; j <= m; ++j) printf " %9s", "#" j
        printf "\n"
        for (i = 1; i <= n; ++i) {
            printf "%-52s", substr(label[i], 1, 52)
            for (j = 1; j <= m; ++j) { k = names[j] SUBSEP rows[i]
                printf " %9s", (k in room) ? room[k] "/" width[k] (width[k] > room[k] ? "!" : " ") : "-"
            }
            printf "\n"
        }
        printf "%-52s", "too wide: shown/all (worst overflow px)"
        for (j = 1; j <= m; ++j)
            printf " %9s", (shown[names[j]] + 0) "/" (over[names[j]] + 0) " (" (worst[names[j]] + 0) ")"
        printf "\n"
    }' "$out/widths.tsv" | tee "$out/survey.txt"
echo "Chinese letters missing (none listed: all drawn):" | tee -a "$out/survey.txt"
tee -a "$out/survey.txt" <"$out/missing.txt"
