#!/usr/bin/env bash
# Font settings that make the form look as designed under Wine, applied to
# the prefix in $WINEPREFIX. Used by every place that creates a prefix.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"

# The templates ask for this font; show it with the packaged Ming font.
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v '新細明體' /t REG_SZ \
    /d 'AR PL UMing TW' /f >/dev/null 2>&1 </dev/null
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'PMingLiU' /t REG_SZ \
    /d 'AR PL UMing TW' /f >/dev/null 2>&1 </dev/null
wineserver -w
