#!/usr/bin/env bash
# Font settings that make the form look as designed under Wine, applied to
# the prefix in $WINEPREFIX. Every place that uses a prefix calls it on each
# start: it returns at once when the prefix already has these settings, and
# applies them again when this script has changed since.
#   wine-fonts.sh                 the settings below
#   wine-fonts.sh FACE [LINK]     FACE for the template font, LINK ("file,face")
#                                 for the letters FACE lacks: for measuring
#                                 candidates inside a running prefix (see
#                                 scripts/font-survey.sh); the next plain call
#                                 puts the settings below back
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
# The font names are not ASCII: reg.exe must read its arguments as UTF-8
# whatever the caller's locale.
export LC_ALL=C.UTF-8

# The template font, chosen by measuring every text of the form and the
# about box with each packaged candidate (scripts/font-survey.sh). The Ming
# fonts' Latin letters are wider than the template font's and cut four
# labels short; a Times-like serif, as the template font's own Latin
# letters are, fits every text, and its Chinese letters come from the Ming
# font linked to it. Its dialog units are 7/6 of the Ming font's both ways,
# so the form keeps its proportions; a narrow sans that also fits keeps
# the width but grows the height alone.
face='Liberation Serif'
link='uming.ttc,AR PL UMing TW'
# The title bar's buttons and the system menu are drawn with Wine's own
# fonts (Marlett, Tahoma), which Debian ships apart from Wine.
wine_fonts=${KESTRUNE_WINE_FONTS:-/usr/share/wine/fonts}
# Tahoma has no Chinese letters: the captions (bold) and the menu take them
# from the Ming font.
cjk_link='uming.ttc,AR PL UMing TW'

# The stamp changes with this script and with the Wine fonts at hand, so a
# prefix set up before fonts-wine was installed gets them too.
stamp_file="$WINEPREFIX/.kestrune-fonts"
stamp=$({ cat "${BASH_SOURCE[0]}"; ls "$wine_fonts" 2>/dev/null || true; } | sha256sum | cut -c1-16)
if [ $# -gt 0 ]; then
    face=$1
    link=${2:-}
    stamp=''
elif [ -f "$stamp_file" ] && [ "$(cat "$stamp_file")" = "$stamp" ]; then
    exit 0
fi

# A prefix just made can still be finishing its own update when the first
# reg call comes (seen once on a loaded machine): try again after the
# server is idle before giving up, and show what reg said. Its output goes
# to a file, never a pipe: a server it starts would hold the pipe open.
reg_output="$WINEPREFIX/.kestrune-fonts.log"
set_value() {  # key name type data
    local attempt
    for attempt in 1 2 3; do
        wine reg add "$1" /v "$2" /t "$3" /d "$4" /f >"$reg_output" 2>&1 </dev/null && return 0
        wineserver -w
    done
    echo "wine-fonts.sh: cannot set $1\\$2 in $WINEPREFIX:" >&2
    grep -v -e wine32 -e multiarch -e i386 "$reg_output" >&2 || true
    exit 1
}

replacements='HKCU\Software\Wine\Fonts\Replacements'
set_value "$replacements" '新細明體' REG_SZ "$face"
set_value "$replacements" 'PMingLiU' REG_SZ "$face"
links='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
set_value "$links" 'Tahoma' REG_MULTI_SZ "$cjk_link"
set_value "$links" 'Tahoma Bold' REG_MULTI_SZ "$cjk_link"
if [ -n "$link" ]; then
    set_value "$links" "$face" REG_MULTI_SZ "$link"
    set_value "$links" '新細明體' REG_MULTI_SZ "$link"
fi

if [ -f "$wine_fonts/marlett.ttf" ]; then
    fonts_dir="$WINEPREFIX/drive_c/windows/Fonts"
    mkdir -p "$fonts_dir"
    ln -sf "$wine_fonts"/* "$fonts_dir/"
else
    echo "wine-fonts.sh: no Wine fonts in $wine_fonts (package fonts-wine):" \
        "the title bar's buttons will show letters" >&2
fi
if [ -n "$stamp" ]; then
    wineserver -w  # the registry on disk before anyone copies or kills the prefix
    echo "$stamp" >"$stamp_file"
else
    rm -f "$stamp_file"
fi
